// Share-aware file access, whole-file operations and name-level utilities.
#include "helpers/qzfile.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/iocode.h"
#include "helpers/qzstring.h"

namespace norvo::qzfile {

// Holds the code of the latest SHASSIGN, SHRESET, SHREAD or SHWRITE, for callers that got just a
// bool. file_seek, file_size and SHCLOSEFILE leave it as it was, so read it right after the call
// it belongs to.
iocode::IoCode QZFILEERROR = iocode::kIoOk;
// SHLOCK sleeps this long after each refused attempt; the retry loops for opening, reading and
// writing do not pause.
unsigned g_try_delay_ms = TRYDELAY;

namespace {

using namespace iocode;

// A record size of 0 counts as 1, which keeps the divisions in as_records and SHREAD defined.
uint16_t rec(const BlockFile& f) { return f.recsize == 0 ? 1 : f.recsize; }

// A byte count in records, as a signed 32-bit number (files beyond 2 GB
// give the largest one).
int32_t as_records(uint32_t bytes, const BlockFile& f) {
  // A partly filled last record is not counted: 300 bytes in records of 128 give 2.
  uint32_t n = bytes / rec(f);
  return n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(n);
}

// The close result is dropped here. Resetting the handle keeps a later call, such as the one in
// the destructor, from closing it twice.
void drop_handle(BlockFile& f) {
  if (f.is_open()) plat::close(f.handle);
  f.handle = plat::kNoHandle;
}

// Opens the bound name afresh with the record size (a file still open is
// closed first).
template <typename Open>
IoCode reopen(BlockFile& f, uint16_t recsize, Open open) {
  // Must come before open() stores a new handle, or the old one would be lost while still open.
  // The old file is therefore closed even when the new open fails.
  drop_handle(f);
  f.recsize = recsize;
  return open();
}

// Closes an open file and keeps the first error of a sequence.
void close_keeping(BlockFile& f, IoCode& first) {
  // Skipping a closed file lets callers pass one that never got opened. A close error counts when
  // everything before it went well, so a failure that shows up at the close still reaches the
  // caller.
  if (!f.is_open()) return;
  IoCode rc = SHCLOSEFILE(f);
  if (first == kIoOk) first = rc;
}

// Runs one transfer at the current position until it gives something
// other than a sharing conflict (TRIES attempts, no pause); each new
// attempt starts again at the same position.
template <typename Op>
IoCode retried(BlockFile& f, Op op) {
  // The start is noted before the first attempt, because a refused transfer may already have moved
  // the position; repeating from there would leave a gap or double bytes.
  uint32_t start = 0;
  bool have_start = plat::tell(f.handle, start) == kIoOk;
  // Starts as a conflict so that the loop makes its first attempt.
  IoCode rc = kIoAccessDenied;
  for (uint16_t attempt = 0; attempt < TRIES && rc == kIoAccessDenied; ++attempt) {
    if (attempt > 0 && have_start) plat::seek(f.handle, start);
    rc = op();
  }
  return rc;
}

// The same for a read, which reports the bytes it moved: the position is
// asked for only when a conflict calls for another attempt, and the
// attempts start where the first began (the position then, less what
// that attempt read).
IoCode retried_read(BlockFile& f, void* buf, std::size_t bytes, std::size_t& got) {
  IoCode rc = plat::read(f.handle, buf, bytes, got);
  if (rc != kIoAccessDenied) return rc;
  uint32_t now = 0;
  // now >= got keeps the subtraction below from wrapping. Example: the position is 700 after an
  // attempt that moved 200 bytes, so the next attempt starts at 500.
  const bool have_start = plat::tell(f.handle, now) == kIoOk && now >= got;
  const uint32_t start = have_start ? now - static_cast<uint32_t>(got) : 0;
  for (uint16_t attempt = 1; attempt < TRIES && rc == kIoAccessDenied; ++attempt) {
    if (have_start) plat::seek(f.handle, start);
    got = 0;
    rc = plat::read(f.handle, buf, bytes, got);
  }
  return rc;
}

bool ends_in_sep(std::string_view s) { return !s.empty() && plat::is_sep(static_cast<unsigned char>(s.back())); }

std::string with_sep(std::string_view dir) {
  std::string d(dir);
  // An empty directory stays empty: a separator added to it would turn a name relative to the
  // current directory into one at the root.
  if (!d.empty() && !ends_in_sep(d)) d += plat::path_sep();
  return d;
}

// The first entry of a search, when there is one.
bool first_entry(std::string_view mask, uint8_t attr, plat::DirEntry& e) {
  std::vector<plat::DirEntry> found;
  // A failed search and an empty one look the same to the caller, and e is then left untouched.
  if (plat::find_files(mask, attr, found) != kIoOk || found.empty()) return false;
  e = found.front();
  return true;
}

// SHFINDFILE and FINDOBJ search with this set; FILEEXIST adds hidden files to it.
constexpr uint8_t kPlainFiles = plat::kAttrReadOnly | plat::kAttrArchive;

}  // namespace

// ----------------------------------------------------------- BlockFile
BlockFile::BlockFile(BlockFile&& o) noexcept
    : name(std::move(o.name)), handle(o.handle), recsize(o.recsize), mode(o.mode) {
  // The source must give up the handle, or its destructor would close the file this object now
  // owns.
  o.handle = plat::kNoHandle;
}

BlockFile& BlockFile::operator=(BlockFile&& o) noexcept {
  // On self-assignment drop_handle would close the very handle that is to be kept.
  if (this != &o) {
    drop_handle(*this);
    name = std::move(o.name);
    handle = o.handle;
    recsize = o.recsize;
    mode = o.mode;
    o.handle = plat::kNoHandle;
  }
  return *this;
}

// A close error is lost here; code that needs it calls SHCLOSEFILE before the object goes away.
BlockFile::~BlockFile() { drop_handle(*this); }

// The access sits in bits 0..2 of the mode and the sharing in bits 4..6. Example: 0x42 gives
// access 2, read and write, and sharing 4, deny none.
plat::Access mode_access(uint8_t mode) {
  switch (mode & 7) {
    case 0: return plat::Access::Read;
    case 1: return plat::Access::Write;
    default: return plat::Access::ReadWrite;
  }
}

plat::Share mode_share(uint8_t mode) {
  switch ((mode >> 4) & 7) {
    case 2: return plat::Share::DenyWrite;
    case 4: return plat::Share::DenyNone;
    default: return plat::Share::Exclusive;  // compatibility, deny all, deny read
  }
}

uint16_t LONGHI(uint32_t v) { return static_cast<uint16_t>(v >> 16); }
uint16_t LONGLO(uint32_t v) { return static_cast<uint16_t>(v & 0xFFFF); }

// ------------------------------------------------------ retried access
bool SHASSIGN(BlockFile& f, std::string_view name) {
  // Binds the name and nothing more: a file still open stays open until the next reopen, and mode
  // keeps its value, so it has to be set before the file is opened.
  f.name.assign(name);
  QZFILEERROR = kIoOk;
  return true;
}

bool SHRESET(BlockFile& f, uint16_t recsize) {
  // Starting with the conflict code makes the first attempt run. Any other error, such as a
  // missing file, ends the loop at once.
  IoCode rc = kIoAccessDenied;
  for (uint16_t attempt = 0; attempt < TRIES && rc == kIoAccessDenied; ++attempt) rc = file_reset(f, recsize);
  QZFILEERROR = rc;
  return rc == kIoOk;
}

bool SHREAD(BlockFile& f, void* buf, uint16_t count, uint16_t& got) {
  got = 0;
  if (!f.is_open()) {
    QZFILEERROR = kIoFileNotOpen;
    return false;
  }
  // The cast comes before the product: two 16-bit factors would be multiplied as int, and 50000
  // records of 50000 bytes do not fit a signed 32-bit one.
  const std::size_t bytes = static_cast<std::size_t>(count) * rec(f);
  std::size_t n = 0;
  IoCode rc = retried_read(f, buf, bytes, n);
  // Counts whole records, so the bytes of a partial last record are in buf but not in got. True
  // means that no error came; callers compare got with count to notice a short read.
  got = static_cast<uint16_t>(n / rec(f));
  QZFILEERROR = rc;
  return rc == kIoOk;
}

bool SHWRITE(BlockFile& f, const void* buf, uint16_t count) {
  if (!f.is_open()) {
    QZFILEERROR = kIoFileNotOpen;
    return false;
  }
  const std::size_t bytes = static_cast<std::size_t>(count) * rec(f);
  IoCode rc = retried(f, [&] { return plat::write(f.handle, buf, bytes); });
  QZFILEERROR = rc;
  return rc == kIoOk;
}

// pos counts records, not bytes. The error code is not kept in QZFILEERROR; call file_seek where
// it matters.
bool SHSEEKFILE(BlockFile& f, int32_t pos) { return file_seek(f, pos) == kIoOk; }

IoCode LOCKFILE(BlockFile& f, int32_t offset, int32_t length) {
  // Taken as unsigned, a negative argument stands for the upper half of the 32-bit range. Offset
  // and length go on unscaled, unlike the position in file_seek, which is multiplied by the record
  // size.
  uint32_t off = static_cast<uint32_t>(offset), len = static_cast<uint32_t>(length);
  IoCode rc = plat::lock(f.handle, static_cast<uint32_t>(LONGHI(off)) << 16 | LONGLO(off),
                         static_cast<uint32_t>(LONGHI(len)) << 16 | LONGLO(len));
  // Where locking is not available the lock counts as taken, so callers carry on without one.
  return rc == kIoNoLocking ? kIoOk : rc;
}

IoCode UNLOCKFILE(BlockFile& f, int32_t offset, int32_t length) {
  uint32_t off = static_cast<uint32_t>(offset), len = static_cast<uint32_t>(length);
  IoCode rc = plat::unlock(f.handle, static_cast<uint32_t>(LONGHI(off)) << 16 | LONGLO(off),
                           static_cast<uint32_t>(LONGHI(len)) << 16 | LONGLO(len));
  // Mirrors LOCKFILE: a lock that was granted without locking support must also be released
  // without an error.
  return rc == kIoNoLocking ? kIoOk : rc;
}

IoCode SHLOCK(BlockFile& f, int32_t offset, int32_t length) {
  // The retry here is on a lock violation, not on the access-denied code of the other loops. The
  // pause also follows the last refused attempt, so a lock that stays taken costs TRIES times
  // g_try_delay_ms.
  IoCode rc = kIoLockViolation;
  for (uint16_t attempt = 0; attempt < TRIES && rc == kIoLockViolation; ++attempt) {
    rc = LOCKFILE(f, offset, length);
    if (rc == kIoLockViolation) plat::sleep_ms(g_try_delay_ms);
  }
  return rc == kIoNoLocking ? kIoOk : rc;
}

void FLUSHFILE(BlockFile& f) {
  if (f.is_open()) plat::commit(f.handle);
}

bool SHOPENFILE(BlockFile& f, std::string_view name) {
  SHASSIGN(f, name);
  // Has to be set before SHRESET, since file_reset takes access and sharing from it.
  f.mode = kModeRwDenyNone;
  return SHRESET(f, 1);
}

bool SHMAKEFILE(BlockFile& f, std::string_view name) {
  SHASSIGN(f, name);
  // A single attempt, with the sharing taken from the mode that f already has.
  return file_rewrite(f, 1) == kIoOk;
}

IoCode SHCLOSEFILE(BlockFile& f) {
  if (!f.is_open()) return kIoFileNotOpen;
  IoCode rc = plat::close(f.handle);
  // The handle is forgotten even when the close failed, so a second call returns kIoFileNotOpen
  // instead of closing again.
  f.handle = plat::kNoHandle;
  return rc;
}

IoCode SHSETFTIME(BlockFile& f, uint32_t packed) {
  if (!f.is_open()) return kIoFileNotOpen;
  return plat::set_ftime(f.handle, packed);
}

IoCode file_reset(BlockFile& f, uint16_t recsize) {
  return reopen(f, recsize, [&] { return plat::open(f.name, mode_access(f.mode), mode_share(f.mode), f.handle); });
}

IoCode file_rewrite(BlockFile& f, uint16_t recsize) {
  // Uses just the sharing part of the mode; the access part plays no role when a file is created.
  return reopen(f, recsize, [&] { return plat::create(f.name, mode_share(f.mode), f.handle); });
}

IoCode file_open_create(BlockFile& f, uint16_t recsize) {
  return reopen(f, recsize,
                [&] { return plat::open_create(f.name, mode_access(f.mode), mode_share(f.mode), f.handle); });
}

IoCode file_size(const BlockFile& f, int32_t& records) {
  // Set first, so that the caller gets 0 and no stale value on every error path.
  records = 0;
  if (!f.is_open()) return kIoFileNotOpen;
  uint32_t sz = 0;
  IoCode rc = plat::size(f.handle, sz);
  if (rc == kIoOk) records = as_records(sz, f);
  return rc;
}

IoCode file_pos(const BlockFile& f, int32_t& records) {
  records = 0;
  if (!f.is_open()) return kIoFileNotOpen;
  uint32_t p = 0;
  IoCode rc = plat::tell(f.handle, p);
  if (rc == kIoOk) records = as_records(p, f);
  return rc;
}

IoCode file_truncate(BlockFile& f) {
  if (!f.is_open()) return kIoFileNotOpen;
  return plat::truncate(f.handle);
}

IoCode file_seek(BlockFile& f, int32_t pos) {
  if (!f.is_open()) return kIoFileNotOpen;
  if (pos < 0) return kIoSeekOutOfRange;
  // The product needs 64 bits: record 40000000 of 128 bytes lies at 5120000000, beyond what a
  // 32-bit byte offset can hold, and is refused instead of wrapping to a wrong place.
  uint64_t bytes = static_cast<uint64_t>(pos) * rec(f);
  if (bytes > 0xFFFFFFFFu) return kIoSeekOutOfRange;
  return plat::seek(f.handle, static_cast<uint32_t>(bytes));
}

// -------------------------------------------------- whole-file operations
IoCode LOADFILEPOS(std::string_view name, void* buf, uint16_t size, int32_t offset) {
  if (!FILEEXIST(name)) return kIoNoSuchFile;
  BlockFile f;
  IoCode rc = kIoOk;
  if (!SHASSIGN(f, name)) rc = QZFILEERROR;
  if (rc == kIoOk) {
    f.mode = kModeReadDenyNone;
    if (!SHRESET(f, 1)) rc = QZFILEERROR;
  }
  if (rc == kIoOk) rc = file_seek(f, offset);
  if (rc == kIoOk) {
    // The count read stays in here: a file shorter than offset + size is no error, and the rest of
    // buf keeps what it held before.
    uint16_t got = 0;
    if (!SHREAD(f, buf, size, got)) rc = QZFILEERROR;
  }
  close_keeping(f, rc);
  return rc;
}

IoCode LOADFILE(std::string_view name, void* buf, uint16_t size) { return LOADFILEPOS(name, buf, size, 0); }

namespace {

// Binds the name and opens the file for reading and writing, deny none,
// creating it when it does not exist (never truncating).
IoCode open_or_create_shared(BlockFile& f, std::string_view name) {
  IoCode rc = kIoOk;
  if (!SHASSIGN(f, name)) rc = QZFILEERROR;
  f.mode = kModeRwDenyNone;
  if (rc != kIoOk) return rc;
  // Even if another program creates the file after this check, file_open_create opens it without
  // emptying it.
  if (!FILEEXIST(name)) return file_open_create(f, 1);
  return SHRESET(f, 1) ? kIoOk : QZFILEERROR;
}

}  // namespace

IoCode SAVEFILEPOS(std::string_view name, const void* buf, uint16_t size, int32_t offset) {
  BlockFile f;
  IoCode rc = open_or_create_shared(f, name);
  if (rc == kIoOk) rc = file_seek(f, offset);
  // With size 0 the file is still created when missing, and buf is not touched; FFILEOBJ::OPENFILE
  // relies on this and passes a null buffer. An existing file is not shortened: bytes outside the
  // written range stay.
  if (rc == kIoOk && size != 0 && !SHWRITE(f, buf, size)) rc = QZFILEERROR;
  close_keeping(f, rc);
  return rc;
}

IoCode SAVEFILE(std::string_view name, const void* buf, uint16_t size) { return SAVEFILEPOS(name, buf, size, 0); }

IoCode EXTENDFILE(std::string_view name, int32_t size) {
  constexpr int32_t kBlock = 8000;
  std::unique_ptr<unsigned char[]> zeros(new (std::nothrow) unsigned char[kBlock]);
  if (!zeros) return kIoNoZeroBlock;
  std::memset(zeros.get(), 0, kBlock);
  BlockFile f;
  IoCode rc = open_or_create_shared(f, name);
  int32_t len = 0;
  if (rc == kIoOk) rc = file_size(f, len);
  // Zeros go after the existing content; a file already at or above size is left as it is.
  if (rc == kIoOk) rc = file_seek(f, len);
  // Whole blocks first, then the rest, so the file ends exactly at size;
  // the first failed write ends the extension.
  while (rc == kIoOk && static_cast<int64_t>(len) < static_cast<int64_t>(size) - kBlock) {
    if (!SHWRITE(f, zeros.get(), kBlock)) rc = QZFILEERROR;
    else len += kBlock;
  }
  // At most kBlock bytes are left here, so the cast to 16 bits loses nothing. Example: from 1000
  // to 20000 the loop writes two blocks and reaches 17000, and this write adds the last 3000.
  if (rc == kIoOk && len < size && !SHWRITE(f, zeros.get(), static_cast<uint16_t>(size - len))) rc = QZFILEERROR;
  close_keeping(f, rc);
  return rc;
}

// ------------------------------------------------------ name-level utilities
bool FILEEXIST(std::string_view name) {
  plat::DirEntry e;
  // The name goes through the file search, so a mask is also accepted and gives true when at least
  // one file fits it.
  return first_entry(name, kPlainFiles | plat::kAttrHidden, e);
}

int32_t SIZEFILE(std::string_view name) {
  plat::DirEntry e;
  // -1 sets a missing file apart from an empty one, which gives 0.
  if (!first_entry(name, plat::kAttrAnyFile, e)) return -1;
  return static_cast<int32_t>(e.size);
}

bool MAKEPATH(std::string_view path) {
  std::string p(path);
  // The loop makes a directory at each separator, so without a closing one the last part would not
  // be made.
  if (!ends_in_sep(p)) p += plat::path_sep();
  if (plat::dir_exists(p)) return true;
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (plat::is_sep(static_cast<unsigned char>(p[i])) && p[i - 1] != ':') plat::make_dir(std::string_view(p).substr(0, i));
  }
  return plat::dir_exists(p);
}

bool COPYFILE(std::string_view source, std::string_view target) {
  // A copy onto the file itself (another case, a short alias, a link)
  // would empty it: nothing is done.
  if (plat::same_file(source, target)) return false;
  constexpr std::size_t kBlock = 8192;
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlock]);
  if (!block) return false;
  BlockFile src, dst;
  src.name.assign(source);
  src.mode = kModeReadDenyNone;
  // The source is opened before the target is rewritten, so a source that cannot be opened leaves
  // an existing target untouched.
  IoCode rc = file_reset(src, 1);
  if (rc == kIoOk) {
    dst.name.assign(target);
    dst.mode = kModeRwDenyNone;
    rc = file_rewrite(dst, 1);
  }
  while (rc == kIoOk) {
    std::size_t got = 0;
    rc = plat::read(src.handle, block.get(), kBlock, got);
    // A read that succeeds with no bytes marks the end of the source. After an error the part
    // copied so far stays in the target; it is not erased.
    if (rc != kIoOk || got == 0) break;
    rc = plat::write(dst.handle, block.get(), got);
  }
  close_keeping(src, rc);
  close_keeping(dst, rc);
  return rc == kIoOk;
}

bool ERASEFILE(std::string_view name) { return plat::erase(name) == kIoOk; }

std::string GETTEMPNAME(std::string_view dir) {
  std::string name;
  plat::Handle h = plat::kNoHandle;
  // Creating the file is what reserves the name. On success an empty file stays on disk, and the
  // caller has to reuse or erase it.
  if (plat::create_unique(with_sep(dir), "", ".TMP", name, h) != kIoOk) return std::string();
  if (plat::close(h) != kIoOk) {
    plat::erase(name);
    return std::string();
  }
  return name;
}

std::string CREATETEMPDIR(std::string_view dir) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = GETTEMPNAME(dir);
    // The reserving file must go before a directory can take its name; for a moment the name is
    // free to others.
    if (name.empty() || plat::erase(name) != kIoOk) return std::string();
    // mkdir itself is exclusive: a name taken meanwhile fails and is retried.
    IoCode rc = plat::make_dir(name);
    if (rc == kIoOk) {
      std::string full;
      if (plat::full_path(name, full) != kIoOk) return std::string();
      return full;
    }
    // Only this code is read as a name taken meanwhile; any other error would come again, so the
    // attempts end.
    if (rc != kIoAccessDenied) return std::string();
  }
  return std::string();
}

bool SHFINDFILE(std::string_view mask, std::string& name, int32_t& size, uint32_t& time) {
  plat::DirEntry e;
  // On false the three output arguments keep their old values.
  if (!first_entry(mask, kPlainFiles, e)) return false;
  name = e.name;
  size = static_cast<int32_t>(e.size);
  time = e.time;
  return true;
}

uint32_t DATEFILE(std::string_view name) {
  plat::DirEntry e;
  return first_entry(name, plat::kAttrAnyFile, e) ? e.time : 0;
}

bool ISDEVICE(std::string_view name) {
  BlockFile f;
  f.name.assign(name);
  // The question needs an open handle, so a name that cannot be opened counts as no device. The
  // handle is closed when f goes out of scope.
  if (file_reset(f, 1) != kIoOk) return false;
  return plat::is_device(f.handle);
}

int32_t GETTEXTPOS(plat::TextFile& t) {
  if (!t.is_open()) return -1;
  // Text still waiting in the buffer has not moved the file position yet; without the flush tell
  // would give too small a value.
  t.flush();
  uint32_t p = 0;
  if (plat::tell(t.handle(), p) != kIoOk) return -1;
  return static_cast<int32_t>(p);
}

namespace {

// With backslash paths a colon already follows the drive letter, so it cannot separate the entries
// there.
char path_list_sep() { return plat::path_sep() == '\\' ? ';' : ':'; }

// The first directory of the list in which the name exists, expanded.
bool search_path_list(const char* list, std::string_view name, std::string& found) {
  if (!list) return false;
  std::string all(list);
  std::size_t i = 0;
  while (i <= all.size()) {
    std::size_t j = all.find(path_list_sep(), i);
    if (j == std::string::npos) j = all.size();
    std::string d = all.substr(i, j - i);
    i = j + 1;
    // An empty entry, as between the separators of A;;B, would leave the bare name and so search
    // the current directory, which both callers have already tried.
    if (d.empty()) continue;
    std::string cand = with_sep(d);
    cand += name;
    if (FILEEXIST(cand)) {
      std::string full;
      // If the path cannot be expanded, the name as it was put together is returned; it was found
      // all the same.
      found = plat::full_path(cand, full) == kIoOk ? full : cand;
      return true;
    }
  }
  return false;
}

std::string expanded(std::string_view name) {
  std::string full;
  return plat::full_path(name, full) == kIoOk ? full : std::string(name);
}

}  // namespace

std::string FINDPATH(std::string_view name) {
  if (FILEEXIST(name)) return expanded(name);
  std::string found;
  if (search_path_list(std::getenv("PATH"), name, found)) return found;
  // Found nowhere, the name is still expanded and returned, so the result does not tell whether
  // the file exists; FINDONPATH does.
  return expanded(name);
}

bool FINDONPATH(std::string_view name, std::string& found) {
  if (FILEEXIST(name)) {
    found = expanded(name);
    return true;
  }
  // Environment names are case-sensitive on some systems, hence both spellings.
  const char* list = std::getenv("Path");
  if (!list) list = std::getenv("PATH");
  if (search_path_list(list, name, found)) return true;
  // On failure found holds the name as given, not expanded.
  found.assign(name);
  return false;
}

uint16_t CLEANDIR(std::string_view dir) {
  FINDOBJ f;
  std::string mask(dir);
  // No separator is added, so dir must already end in one; otherwise its last part would become
  // the start of the file mask.
  mask += "*.*";
  f.FFIRST(mask);
  while (f.FOUND()) {
    // FFIRST has collected all entries beforehand, so erasing does not disturb the walk. A file
    // that cannot be erased is passed over, and the returned status is that of the search:
    // kIoNoMoreFiles after a complete walk.
    plat::erase(f.GETFULLPATH());
    f.FNEXT();
  }
  return f.status();
}

std::string GETCURRENTPATH() { return with_sep(plat::current_dir()); }

// ------------------------------------------------------ directory search
void FINDOBJ::FFIRST(std::string_view mask) {
  std::string full;
  if (plat::full_path(mask, full) != kIoOk) full.assign(mask);
  // dir_ is kept because the entries carry names without a directory; GETFULLPATH joins the two.
  plat::split_path(full, dir_, name_, ext_);
  index_ = 0;
  status_ = plat::find_files(full, kPlainFiles, entries_);
  // An empty result becomes an end status, so kIoOk in status_ means that index_ points at an
  // entry.
  if (status_ == kIoOk && entries_.empty()) status_ = kIoNoMoreFiles;
}

void FINDOBJ::FNEXT() {
  // Once the search has ended or failed, further calls change nothing and the first code stays.
  if (status_ != kIoOk) return;
  ++index_;
  if (index_ >= entries_.size()) status_ = kIoNoMoreFiles;
}

std::string FINDOBJ::GETNAME() const { return FOUND() ? entries_[index_].name : std::string(); }

std::string FINDOBJ::GETFULLPATH() const { return FOUND() ? dir_ + entries_[index_].name : std::string(); }

int32_t FINDOBJ::GETSIZE() const { return FOUND() ? static_cast<int32_t>(entries_[index_].size) : 0; }

uint32_t FINDOBJ::GETDATE() const { return FOUND() ? entries_[index_].time : 0; }

// ------------------------------------------------ buffered text reader
TFILE::TFILE() : buf_(2048) {}

TFILE::~TFILE() { drop_handle(file_); }

// Loads the next block from where the handle stands. Afterwards buf_offset_ is the file position
// of the first buffered byte, buf_pos_ the 1-based index of the next byte to hand out, and the
// handle stands behind the block. A read error looks like the end of the file: buf_valid_ is 0.
void TFILE::BUFFERREAD() {
  int32_t at = 0;
  if (file_pos(file_, at) != kIoOk) at = 0;
  buf_offset_ = at;
  uint16_t got = 0;
  if (!file_.is_open() || !SHREAD(file_, buf_.data(), buf_size_, got)) got = 0;
  buf_valid_ = got;
  buf_pos_ = 1;
}

bool TFILE::OPENTEXTFILE(std::string_view name) {
  SHASSIGN(file_, name);
  file_.mode = kModeReadDenyNone;
  if (!SHRESET(file_, 1)) return false;
  BUFFERREAD();
  string_found_ = buf_valid_ > 0;
  return true;
}

unsigned char TFILE::GETCHAR() {
  if (buf_pos_ > buf_valid_) BUFFERREAD();
  if (buf_valid_ == 0) return 0;
  unsigned char c = buf_[buf_pos_ - 1];
  ++buf_pos_;
  // Refills as soon as the last byte is taken, so buf_valid_ == 0 shows the end of the file before
  // another read is tried. The 0 returned at the end cannot be told from a zero byte in the file.
  if (buf_pos_ > buf_valid_) BUFFERREAD();
  return c;
}

Text TFILE::read_line(unsigned char end, unsigned char drop) {
  Text s;
  string_found_ = false;
  // A longer line comes back in pieces of Text::kMax characters. When a line has exactly that
  // length, its end character is still unread, and the next call returns an empty line.
  while (s.size() < Text::kMax) {
    if (buf_valid_ == 0 && buf_pos_ > buf_valid_) BUFFERREAD();
    if (buf_valid_ == 0) break;  // end of the file
    unsigned char c = GETCHAR();
    // Character 26, the DOS end-of-file mark, is skipped and does not end the reading. Skipped
    // characters leave string_found_ false, so a lone mark after the last line is not taken for
    // another line.
    if (c == drop || c == 26) continue;
    if (c == end) {
      // Tells an empty line from the end of the file; the text is empty in both cases.
      string_found_ = true;
      break;
    }
    s += c;
    string_found_ = true;
  }
  return s;
}

// Ends a line at CR and drops LF: in CR LF text the LF is met, and skipped, at the start of the
// next call. In text with bare LF the lines would run together; GETUSTRING swaps the two roles.
Text TFILE::GETSTRING() { return read_line(13, 10); }

Text TFILE::GETUSTRING() { return read_line(10, 13); }

bool TFILE::SEEKTEXTFILE(int32_t offset) {
  seek_error_ = kIoOk;
  // An offset just behind the last buffered byte still counts as inside: buf_pos_ becomes
  // buf_valid_ + 1, and the next GETCHAR refills from the handle, which stands at that very place.
  if (offset < buf_offset_ || static_cast<int64_t>(offset) - buf_offset_ > static_cast<int64_t>(buf_valid_)) {
    seek_error_ = file_seek(file_, offset);
    BUFFERREAD();
  } else {
    buf_pos_ = static_cast<uint32_t>(offset - buf_offset_) + 1;
  }
  return seek_error_ == kIoOk;
}

// The handle is a block ahead, so the position is computed: a block from 2048 with buf_pos_ 5
// gives 2052.
int32_t TFILE::GETTEXTPOS() const { return buf_offset_ + static_cast<int32_t>(buf_pos_) - 1; }

void TFILE::RESTART() { SEEKTEXTFILE(0); }

bool TFILE::CLOSETEXTFILE() { return SHCLOSEFILE(file_) == kIoOk; }

void TFILE::SETBUFFERSIZE(uint16_t size) {
  // Taken before the buffer fields change, since it is computed from them. The file must then be
  // sought back to it, because the handle stands behind the old block and the unread bytes would
  // be lost.
  int32_t at = GETTEXTPOS();
  buf_size_ = size;
  buf_.assign(size, 0);
  buf_valid_ = 0;
  buf_pos_ = 1;
  buf_offset_ = at;
  if (file_.is_open() && file_seek(file_, at) == kIoOk) BUFFERREAD();
}

}  // namespace norvo::qzfile
