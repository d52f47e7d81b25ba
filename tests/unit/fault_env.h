// A test environment for the platform's seam: it counts the calls of each
// operation, fails chosen calls with chosen codes, records the pauses
// instead of taking them, and can set the program's own directory. Every
// file operation of the seam is here: both writes (the one that reports how
// much went out is the one text files use) count as Write, the opens for
// appending as Open; stat_file is StatFile, stamp_file and stamp_of are
// Stamp, find_files and find_names are Find.
//
//   FaultEnv env;
//   using namespace norvo::iocode;
//   env.fail(FaultEnv::Write, kIoDiskFull);                   // every write: disk full
//   env.fail(FaultEnv::Read, kIoAccessDenied, 3);             // the next three reads: sharing conflict
//   env.fail(FaultEnv::Close, kIoAccessDenied, 1, 0, "norvo.ecl");  // the first close of norvo.ecl
//   env.program_dir = dir;                               // exe_path() is dir/norvo
//   norvo::plat::ScopedEnv use(env);
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/iocode.h"
#include "platform/platform.h"

class FaultEnv : public norvo::plat::Env {
 public:
  using IoCode = norvo::iocode::IoCode;
  enum Op { Open, Create, CreateNew, Close, Read, Write, Seek, Tell, Size, Truncate, SetSize, Commit, Lock, Unlock,
            Erase, Rename, Replace, MakeDir, StatFile, Stamp, Find, GetFtime, SetFtime, kOps };

  // Fails `times` calls of op (-1: every one) after letting `after` calls
  // pass, with `code`. With a path part given, only calls on files whose
  // name holds it count. With `partial`, a failing read or write first
  // moves half the way, as a transfer cut off in the middle does.
  void fail(Op op, IoCode code, int times = -1, int after = 0, std::string path_part = {}, bool partial = false) {
    rules_[op] = Rule{after, times, code, std::move(path_part), partial};
  }
  int calls(Op op) const { return calls_[op]; }
  // Files opened or created through this environment and not closed yet.
  std::size_t open_files() const { return paths_.size(); }

  std::vector<unsigned> sleeps;  // pauses asked for (none is taken)
  std::string program_dir;       // when set, the executable is program_dir/exe_name
  std::string exe_name = "norvo";  // empty: program_dir is the executable's whole path

  using Handle = norvo::plat::Handle;
  using Access = norvo::plat::Access;
  using Share = norvo::plat::Share;

  IoCode open(std::string_view p, Access a, Share s, Handle& h) override {
    if (IoCode rc = check(Open, p)) return h = norvo::plat::kNoHandle, rc;
    IoCode rc = Env::open(p, a, s, h);
    return opened(p, rc, h);
  }
  IoCode open_create(std::string_view p, Access a, Share s, Handle& h) override {
    if (IoCode rc = check(Open, p)) return h = norvo::plat::kNoHandle, rc;
    IoCode rc = Env::open_create(p, a, s, h);
    return opened(p, rc, h);
  }
  IoCode open_append(std::string_view p, Share s, Handle& h) override {
    if (IoCode rc = check(Open, p)) return h = norvo::plat::kNoHandle, rc;
    IoCode rc = Env::open_append(p, s, h);
    return opened(p, rc, h);
  }
  IoCode create(std::string_view p, Share s, Handle& h) override {
    if (IoCode rc = check(Create, p)) return h = norvo::plat::kNoHandle, rc;
    IoCode rc = Env::create(p, s, h);
    return opened(p, rc, h);
  }
  IoCode create_new(std::string_view p, Share s, Handle& h) override {
    if (IoCode rc = check(CreateNew, p)) return h = norvo::plat::kNoHandle, rc;
    IoCode rc = Env::create_new(p, s, h);
    return opened(p, rc, h);
  }
  IoCode create_unique(std::string_view dir, std::string_view prefix, std::string_view ext, std::string& name,
                       Handle& h) override {
    if (IoCode rc = check(CreateNew, dir)) return h = norvo::plat::kNoHandle, rc;
    IoCode rc = Env::create_unique(dir, prefix, ext, name, h);
    return opened(name, rc, h);
  }
  IoCode close(Handle h) override {
    IoCode rc = check(Close, path_of(h));
    paths_.erase(h);
    IoCode sys = Env::close(h);  // the handle is gone either way, as on the systems
    return rc != norvo::iocode::kIoOk ? rc : sys;
  }
  IoCode read(Handle h, void* buf, std::size_t n, std::size_t& got) override {
    got = 0;
    if (IoCode rc = check(Read, path_of(h))) {
      if (partial_) Env::read(h, buf, n / 2, got);
      return rc;
    }
    return Env::read(h, buf, n, got);
  }
  IoCode write(Handle h, const void* buf, std::size_t n) override {
    if (IoCode rc = check(Write, path_of(h))) {
      if (partial_) Env::write(h, buf, n / 2);
      return rc;
    }
    return Env::write(h, buf, n);
  }
  IoCode write(Handle h, const void* buf, std::size_t n, std::size_t& done) override {
    done = 0;
    if (IoCode rc = check(Write, path_of(h))) {
      if (partial_) Env::write(h, buf, n / 2, done);
      return rc;
    }
    return Env::write(h, buf, n, done);
  }
  IoCode seek(Handle h, uint32_t pos) override {
    if (IoCode rc = check(Seek, path_of(h))) return rc;
    return Env::seek(h, pos);
  }
  IoCode tell(Handle h, uint32_t& pos) override {
    if (IoCode rc = check(Tell, path_of(h))) return pos = 0, rc;
    return Env::tell(h, pos);
  }
  IoCode size(Handle h, uint32_t& sz) override {
    if (IoCode rc = check(Size, path_of(h))) return sz = 0, rc;
    return Env::size(h, sz);
  }
  IoCode truncate(Handle h) override {
    if (IoCode rc = check(Truncate, path_of(h))) return rc;
    return Env::truncate(h);
  }
  IoCode set_size(Handle h, uint32_t sz) override {
    if (IoCode rc = check(SetSize, path_of(h))) return rc;
    return Env::set_size(h, sz);
  }
  IoCode commit(Handle h) override {
    if (IoCode rc = check(Commit, path_of(h))) return rc;
    return Env::commit(h);
  }
  IoCode lock(Handle h, uint32_t offset, uint32_t length) override {
    if (IoCode rc = check(Lock, path_of(h))) return rc;
    return Env::lock(h, offset, length);
  }
  IoCode unlock(Handle h, uint32_t offset, uint32_t length) override {
    if (IoCode rc = check(Unlock, path_of(h))) return rc;
    return Env::unlock(h, offset, length);
  }
  IoCode erase(std::string_view p) override {
    if (IoCode rc = check(Erase, p)) return rc;
    return Env::erase(p);
  }
  IoCode rename_noreplace(std::string_view from, std::string_view to) override {
    if (IoCode rc = check(Rename, to)) return rc;
    return Env::rename_noreplace(from, to);
  }
  IoCode replace_file(std::string_view from, std::string_view to) override {
    if (IoCode rc = check(Replace, to)) return rc;
    return Env::replace_file(from, to);
  }
  IoCode make_dir(std::string_view p) override {
    if (IoCode rc = check(MakeDir, p)) return rc;
    return Env::make_dir(p);
  }
  IoCode stat_file(std::string_view p, uint32_t& packed_time, uint32_t& sz) override {
    if (IoCode rc = check(StatFile, p)) return packed_time = 0, sz = 0, rc;
    return Env::stat_file(p, packed_time, sz);
  }
  IoCode stamp_file(std::string_view p, norvo::plat::FileStamp& s) override {
    if (IoCode rc = check(Stamp, p)) return s = norvo::plat::FileStamp{}, rc;
    return Env::stamp_file(p, s);
  }
  IoCode stamp_of(Handle h, norvo::plat::FileStamp& s) override {
    if (IoCode rc = check(Stamp, path_of(h))) return s = norvo::plat::FileStamp{}, rc;
    return Env::stamp_of(h, s);
  }
  IoCode find_files(std::string_view mask, uint8_t attr, std::vector<norvo::plat::DirEntry>& out) override {
    if (IoCode rc = check(Find, mask)) return out.clear(), rc;
    return Env::find_files(mask, attr, out);
  }
  IoCode find_names(std::string_view mask, uint8_t attr, std::vector<std::string>& out) override {
    if (IoCode rc = check(Find, mask)) return out.clear(), rc;
    return Env::find_names(mask, attr, out);
  }
  IoCode get_ftime(Handle h, uint32_t& packed) override {
    if (IoCode rc = check(GetFtime, path_of(h))) return packed = 0, rc;
    return Env::get_ftime(h, packed);
  }
  IoCode set_ftime(Handle h, uint32_t packed) override {
    if (IoCode rc = check(SetFtime, path_of(h))) return rc;
    return Env::set_ftime(h, packed);
  }
  void sleep_ms(unsigned ms) override { sleeps.push_back(ms); }
  std::string exe_path() override {
    if (program_dir.empty()) return Env::exe_path();
    if (exe_name.empty()) return program_dir;  // the whole path, as given
    std::string e = program_dir;
    if (!e.empty() && e.back() != '/' && e.back() != '\\') e += norvo::plat::path_sep();
    return e + exe_name;
  }

 private:
  struct Rule {
    int after = 0, times = 0;
    IoCode code = norvo::iocode::kIoOk;
    std::string path_part;
    bool partial = false;
  };
  // The code this call fails with, or kIoOk.
  IoCode check(Op op, std::string_view path) {
    Rule& r = rules_[op];
    if (!r.path_part.empty() && path.find(r.path_part) == std::string_view::npos) return norvo::iocode::kIoOk;
    ++calls_[op];
    partial_ = false;
    if (r.times == 0 || r.code == norvo::iocode::kIoOk) return norvo::iocode::kIoOk;
    if (r.after > 0) {
      --r.after;
      return norvo::iocode::kIoOk;
    }
    if (r.times > 0) --r.times;
    partial_ = r.partial;
    return r.code;
  }
  IoCode opened(std::string_view p, IoCode rc, Handle h) {
    if (rc == norvo::iocode::kIoOk) paths_[h] = std::string(p);
    return rc;
  }
  std::string path_of(Handle h) const {
    auto it = paths_.find(h);
    return it == paths_.end() ? std::string() : it->second;
  }
  std::array<Rule, kOps> rules_{};
  std::array<int, kOps> calls_{};
  std::map<Handle, std::string> paths_;
  bool partial_ = false;
};
