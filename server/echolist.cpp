// Echo lists and their index files norvo.ecl / norvo.ecr.
#include "server/echolist.h"

#include <array>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/crc32fn.h"
#include "helpers/myfunc.h"
#include "helpers/qzstring.h"
#include "platform/cp866.h"
#include "platform/file.h"
#include "platform/stream.h"
#include "server/log.h"
#include "server/modes.h"

namespace norvo {

// ------------------------------------------------------------ records

void echoidx_put(const ECHOIDX& r, bytes::RecordOut<kEchoIdxSize> buf) {
  bytes::ByteWriter w(buf);
  w.u16_at(0, r.list_no);
  w.u32_at(2, r.key);
  w.i32_at(6, r.pos);
}

ECHOIDX echoidx_get(bytes::Record<kEchoIdxSize> buf) {
  bytes::ByteReader b(buf);
  ECHOIDX r;
  r.list_no = b.u16_at(0);
  r.key = b.u32_at(2);
  r.pos = b.i32_at(6);
  return r;
}

std::string ecl_name() { return myfunc::GETNAME("norvo.ecl"); }
std::string ecr_name() { return myfunc::GETNAME("norvo.ecr"); }

Text echo_key_text(const Text& field) { return qzstring::UPPER(myfunc::LTRIM(myfunc::RTRIM(field))); }

uint32_t echo_key(const Text& field) { return crc32fn::STRCRC(echo_key_text(field)); }

iocode::IoCode EchoIdxReader::open(std::string_view name) {
  close();
  return f_.open(name, plat::Access::ReadWrite, plat::Share::DenyNone);
}

bool EchoIdxReader::next(ECHOIDX& r) {
  if (!f_.is_open()) return false;
  if (len_ - at_ < kEchoIdxSize) {
    // Keep a partial record's bytes in front of the next block.
    std::size_t rest = len_ - at_;
    for (std::size_t i = 0; i < rest; ++i) buf_[i] = buf_[at_ + i];
    std::size_t got = 0;
    if (f_.read(buf_ + rest, sizeof buf_ - rest, got) != iocode::kIoOk) got = 0;
    len_ = rest + got;
    at_ = 0;
    if (len_ < kEchoIdxSize) return false;
  }
  r = echoidx_get(bytes::ByteReader(buf_, len_).record_at<kEchoIdxSize>(at_));
  at_ += kEchoIdxSize;
  return true;
}

void EchoIdxReader::close() {
  if (f_.is_open()) f_.close();
  len_ = at_ = 0;
}

iocode::IoCode read_echo_line(const CFGTYPE& cfg, const ECHOIDX& r, Text& line) {
  line.clear();
  if (r.list_no < 1 || r.list_no > cfg.ECHOCOUNT || r.list_no > kMaxEchoLists) return iocode::kIoDamagedRecord;
  plat::BufStream s;
  iocode::IoCode rc = s.open(cfg.ECHONAME[r.list_no].view());
  if (rc != iocode::kIoOk) return rc;
  if (r.pos < 0 || static_cast<uint32_t>(r.pos) >= s.size()) return iocode::kIoDamagedRecord;
  s.seek(static_cast<uint32_t>(r.pos));
  int32_t at = 0;
  myfunc::READSTR(s, line, at);
  return iocode::kIoOk;
}

// ------------------------------------------------------------ parsing

bool GETFL(Text& line, Text& field) {
  int p = line.pos(',');
  if (p == 0) return false;
  field = line.left(p - 1);
  line.del(1, p);
  return true;
}

void PARSELISTSTR(const CFGTYPE& /*cfg*/, ECHOLIST& rec, uint16_t kind, Text line) {
  Text s = myfunc::CUTREM(myfunc::LTRIM(line));
  if (kind == 0) {
    Text* fields[] = {&rec.ELSTATUS, &rec.ELTAG, &rec.ELCOMM, &rec.ELMODER, &rec.ELADDR, &rec.ELNORVO};
    for (Text* f : fields)
      if (!GETFL(s, *f)) return;
    rec.ELEXTRA = s;
  } else if (kind == 1) {
    rec.ELTAG = qzstring::EXTRACTWORD(s, 2);
    rec.ELNORVO = qzstring::EXTRACTWORD(s, 1);
  } else if (kind == 2) {
    rec.ELTAG = qzstring::EXTRACTWORD(s, 1);
    rec.ELCOMM = myfunc::LTRIM(s.from(rec.ELTAG.len() + 1));
  } else if (kind >= 311 && kind <= 399) {
    const int nn = kind - 300;
    rec.ELTAG = qzstring::EXTRACTWORD(s, static_cast<int16_t>(nn % 10));
    rec.ELNORVO = qzstring::EXTRACTWORD(s, static_cast<int16_t>(nn / 10));
  }
}

// ------------------------------------------------------------- lookup

uint8_t GETECHOINFO(CFGTYPE& cfg, ECHOLIST& rec, Text tag) {
  rec = ECHOLIST{};
  if (cfg.ECHOCOUNT == 0) return 1;
  const uint32_t key = crc32fn::STRCRC(qzstring::UPPER(myfunc::RTRIM(tag)));
  const Text want = echo_key_text(tag);
  EchoIdxReader idx;
  if (idx.open(ecl_name()) != iocode::kIoOk) return 1;
  uint8_t result = 1;
  ECHOIDX r;
  while (result == 1 && idx.next(r)) {
    if (r.key != key) continue;
    Text line;
    iocode::IoCode rc = read_echo_line(cfg, r, line);
    if (rc == iocode::kIoDamagedRecord) continue;
    if (rc != iocode::kIoOk) {
      LOGPRINTLN(1, Text(cp866("Не читается / Отсутствует Эхолист ")) + cfg.ECHONAME[r.list_no]);
      ++cfg.COUNT[kCountMinorErrors];
      continue;
    }
    ECHOLIST e;
    PARSELISTSTR(cfg, e, cfg.ECHOTYPE[r.list_no], line);
    if (echo_key_text(e.ELTAG) != want) continue;  // another tag with the same key
    rec = e;
    result = 2;
  }
  return result;
}

// ------------------------------------------------------------ rebuild

namespace {

// A stored list time that no file has (a packed date-time of day 0), so the
// lists count as changed at the next start-up.
constexpr uint32_t kNoListTime = 0;

// Appends index records to a new index file through a small buffer and
// keeps the first error of its writes and its close.
class IdxWriter {
 public:
  // Creates the file (empty); kIoOk or the code.
  iocode::IoCode create(std::string_view name) { return f_.create(name, plat::Share::DenyNone); }
  void add(const ECHOIDX& r) {
    std::array<unsigned char, kEchoIdxSize> b;
    echoidx_put(r, b);
    buf_.insert(buf_.end(), b.begin(), b.end());
    if (buf_.size() >= 4000) flush();
  }
  // kIoOk, or the first error since the creation.
  iocode::IoCode close() {
    flush();
    return f_.close();
  }

 private:
  void flush() {
    if (!buf_.empty() && f_.error() == iocode::kIoOk) f_.write(buf_.data(), buf_.size());
    buf_.clear();
  }
  plat::File f_;
  std::vector<unsigned char> buf_;
};

// True when the file can be opened as it is and closed again.
bool opens_and_closes(std::string_view name) {
  plat::File f;
  if (f.open(name, plat::Access::ReadWrite, plat::Share::DenyNone) != iocode::kIoOk) return false;
  return f.close() == iocode::kIoOk;
}

// Indexes one echo list into both files.
void compile_echo_list(CFGTYPE& cfg, uint16_t i, IdxWriter& ecl, IdxWriter& ecr) {
  plat::BufStream s;
  iocode::IoCode rc = s.open(cfg.ECHONAME[i].view());
  if (rc != iocode::kIoOk) {
    Text code(std::to_string(static_cast<int16_t>(rc)));
    ERRINCONFIG(cfg,
                Text(cp866("Не читается / Отсутствует Эхолист ")) + cfg.ECHONAME[i] +
                    Text(cp866(" Ошибка ")) + code,
                0, 0, Text());
    return;
  }
  const uint32_t size = s.size();
  while (s.status() == iocode::kIoOk && s.pos() < size) {
    Text line;
    int32_t pos = 0;
    myfunc::READSTR(s, line, pos);
    ECHOLIST e;
    PARSELISTSTR(cfg, e, cfg.ECHOTYPE[i], line);
    const Text tagkey = echo_key_text(e.ELTAG);
    if (tagkey.empty()) continue;
    ecl.add(ECHOIDX{i, crc32fn::STRCRC(tagkey), pos});
    const Text filekey = echo_key_text(e.ELNORVO);
    if (!filekey.empty()) ecr.add(ECHOIDX{i, crc32fn::STRCRC(filekey), pos});
  }
}

// Writes the record back into norvo.bin, keeping its file time. What the
// configuration check switched off for this run only is stored as the
// control file set it: the FAQ-server upkeep flag is taken from the record
// already in norvo.bin.
void write_back_after_compile(const CFGTYPE& cfg) {
  CFGTYPE out = cfg;
  plat::File f;
  if (f.open(cfg_bin_name(), plat::Access::Read, plat::Share::DenyNone) == iocode::kIoOk) {
    std::array<unsigned char, kCfgRecSize> rec;
    if (f.read_exact(rec.data(), rec.size()) == iocode::kIoOk) {
      CFGTYPE stored;
      cfg_decode(stored, rec);
      out.UPDATE_FAQ_SERVER_CONFIG = stored.UPDATE_FAQ_SERVER_CONFIG;
    }
  }
  write_cfg_back(out);
}

}  // namespace

bool COMPILEECHOLIST(CFGTYPE& cfg) {
  const std::string eclname = ecl_name();
  const std::string ecrname = ecr_name();
  bool stale = !opens_and_closes(eclname) || !opens_and_closes(ecrname);
  const uint16_t count = cfg.ECHOCOUNT <= kMaxEchoLists ? cfg.ECHOCOUNT : kMaxEchoLists;
  for (uint16_t i = 1; i <= count; ++i) {
    plat::File list;
    if (list.open(cfg.ECHONAME[i].view(), plat::Access::ReadWrite, plat::Share::DenyNone) != iocode::kIoOk) {
      stale = true;
      continue;
    }
    uint32_t t = 0;
    const iocode::IoCode rc = list.get_ftime(t);
    if (rc != iocode::kIoOk) {
      stale = true;
    } else if (t != cfg.ECHOTIME[i]) {
      stale = true;
      cfg.ECHOTIME[i] = t;
    }
  }
  if (!stale) return true;

  IdxWriter ecl, ecr;
  if (ecl.create(eclname) != iocode::kIoOk) return false;
  if (ecr.create(ecrname) != iocode::kIoOk) return false;
  plat::con_writeln(cp866("Компиляция эхолиста(ов)"));
  for (uint16_t i = 1; i <= count; ++i) compile_echo_list(cfg, i, ecl, ecr);
  const iocode::IoCode rl = ecl.close();
  const iocode::IoCode rr = ecr.close();
  if (rl != iocode::kIoOk || rr != iocode::kIoOk) {
    // A cut index must never be taken for a whole one: both files go, and
    // the stored list times are no file's time, so the next run builds the
    // index again even where the files could not be removed.
    plat::erase(eclname);
    plat::erase(ecrname);
    for (uint16_t i = 1; i <= count; ++i) cfg.ECHOTIME[i] = kNoListTime;
    write_back_after_compile(cfg);
    return false;
  }
  write_back_after_compile(cfg);
  return true;
}

}  // namespace norvo
