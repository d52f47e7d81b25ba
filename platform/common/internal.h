// Internal to the platform layer: portable pieces shared by both variants.
#pragma once

#include <string>

#include "platform/platform.h"

namespace norvo::plat::detail {

// File times set on open handles. A later write would move the time again,
// so each variant sets it once more when the handle is closed. A fixed table
// (no allocation: it must not show in the memory line); when it is full the
// time is only set at once.
void pending_time_set(Handle h, uint32_t packed);
// The time set on the handle; `take` also forgets it (at close).
bool pending_time_get(Handle h, uint32_t& packed, bool take);

// The buffer of a text file: one let go at a close serves the next open, so
// a run that opens a file for every charter does not allocate for each.
// forget_text_buffers() drops the one kept (before the memory line).
void take_text_buffer(std::string& b, std::size_t size);
void give_text_buffer(std::string& b);
void forget_text_buffers();

// Makes standard output carry bytes unchanged (binary mode on Win32).
void prepare_stdout();

}  // namespace norvo::plat::detail

// The system's own operations behind the environment of the test seam
// (platform.h): each variant defines them; Env's methods call them.
namespace norvo::plat::sys {

iocode::IoCode open(std::string_view path, Access access, Share share, Handle& h);
iocode::IoCode open_create(std::string_view path, Access access, Share share, Handle& h);
iocode::IoCode create(std::string_view path, Share share, Handle& h);
iocode::IoCode create_new(std::string_view path, Share share, Handle& h);
iocode::IoCode open_append(std::string_view path, Share share, Handle& h);
iocode::IoCode create_unique(std::string_view dir, std::string_view prefix, std::string_view ext, std::string& name,
                  Handle& h);
iocode::IoCode close(Handle h);
iocode::IoCode read(Handle h, void* buf, std::size_t n, std::size_t& got);
iocode::IoCode write(Handle h, const void* buf, std::size_t n);
iocode::IoCode write(Handle h, const void* buf, std::size_t n, std::size_t& done);
iocode::IoCode seek(Handle h, uint32_t pos);
iocode::IoCode read_at(Handle h, uint32_t pos, void* buf, std::size_t n, std::size_t& got);
iocode::IoCode write_at(Handle h, uint32_t pos, const void* buf, std::size_t n);
iocode::IoCode tell(Handle h, uint32_t& pos);
iocode::IoCode size(Handle h, uint32_t& size);
iocode::IoCode truncate(Handle h);
iocode::IoCode set_size(Handle h, uint32_t size);
iocode::IoCode commit(Handle h);
iocode::IoCode lock(Handle h, uint32_t offset, uint32_t length);
iocode::IoCode unlock(Handle h, uint32_t offset, uint32_t length);
iocode::IoCode erase(std::string_view path);
iocode::IoCode rename_noreplace(std::string_view from, std::string_view to);
iocode::IoCode replace_file(std::string_view from, std::string_view to);
iocode::IoCode make_dir(std::string_view path);
iocode::IoCode stat_file(std::string_view path, uint32_t& packed_time, uint32_t& size);
iocode::IoCode stamp_of(Handle h, FileStamp& s);
iocode::IoCode stamp_file(std::string_view path, FileStamp& s);
iocode::IoCode get_ftime(Handle h, uint32_t& packed);
iocode::IoCode set_ftime(Handle h, uint32_t packed);
iocode::IoCode find_files(std::string_view mask, uint8_t attr, std::vector<DirEntry>& out);
iocode::IoCode find_names(std::string_view mask, uint8_t attr, std::vector<std::string>& out);
ClockTime now();
void sleep_ms(unsigned ms);
std::string exe_path();

}  // namespace norvo::plat::sys
