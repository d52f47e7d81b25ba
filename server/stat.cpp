// The statistics file norvo.sta: the start-up check, the record of every
// stored charter with its file-echo priority flag, and the STAT report.
#include "server/stat.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/iocode.h"
#include "helpers/myfunc.h"
#include "helpers/qzdos.h"
#include "helpers/qzmisc.h"
#include "helpers/qzstring.h"
#include "platform/cp866.h"
#include "platform/platform.h"
#include "platform/textfile.h"
#include "server/config.h"
#include "server/echolist.h"
#include "server/log.h"
#include "server/modes.h"
#include "server/runcaches.h"
#include "template/usetpl.h"

namespace norvo {
namespace {

// Julian day of 8 May 1998: the first day of the default range.
constexpr int32_t kFirstDay = 2450942;

// The fields of a record (see stat.h).
constexpr std::size_t kTagOff = 0, kTagField = 40;
constexpr std::size_t kFirstOff = 40, kLastOff = 44, kReservedOff = 48;
constexpr std::size_t kZoneOff = 52, kNetOff = 54, kNodeOff = 56, kPointOff = 58;
constexpr std::size_t kFlagsOff = 60;
static_assert(kFlagsOff + 2 == kStatRecSize && kTagField == kStatTagLen + 1);

using Record = bytes::Record<kStatRecSize>;
using RecordOut = bytes::RecordOut<kStatRecSize>;

// The tag of a record: up to its NUL.
Text record_tag(Record b) { return bytes::ByteReader(b).asciiz_at(kTagOff, kTagField); }
uint16_t record_flags(Record b) { return bytes::ByteReader(b).u16_at(kFlagsOff); }

// A code of an open that means "there is no such file" (as opposed to a
// file that exists but cannot be opened).
bool is_missing(iocode::IoCode rc) { return rc == iocode::kIoFileNotFound || rc == iocode::kIoPathNotFound; }

// Reads the whole open file from its start; false on a read error.
bool read_all(plat::Handle h, uint32_t size, std::string& data) {
  data.assign(size, '\0');
  if (plat::seek(h, 0) != iocode::kIoOk) return false;
  std::size_t done = 0;
  while (done < size) {
    std::size_t got = 0;
    if (plat::read(h, data.data() + done, size - done, got) != iocode::kIoOk) return false;
    if (got == 0) break;
    done += got;
  }
  data.resize(done);
  return true;
}

// The tag as it is stored: AREATAG without trailing blanks, cut to 39.
Text stat_tag(const MESHED& rec) { return myfunc::RTRIM(rec.AREATAG).left(kStatTagLen); }

qzglobt::ADDRTYPE stat_addr(const MESHED& rec) {
  qzglobt::ADDRTYPE zero{};
  qzglobt::ADDRTYPE a{};
  qzglobt::PARSEADDR(rec.FROMADDR, zero, a);
  return a;
}

// What STATUPDATE remembers of norvo.sta, kept by the run.
StatCache& statcache() { return run_caches().stat_file; }

uint32_t clamped32(uint64_t size) { return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size); }

bool read_rec(plat::Handle h, uint32_t n, RecordOut b) {
  std::size_t got = 0;
  return plat::read_at(h, n * static_cast<uint32_t>(kStatRecSize), b.data(), kStatRecSize, got) == iocode::kIoOk &&
         got == kStatRecSize;
}

uint32_t cached_records(const StatCache& c) { return static_cast<uint32_t>(c.data.size() / kStatRecSize); }
Record cached_record(const StatCache& c, uint32_t n) {
  return bytes::ByteReader(c.data).record_at<kStatRecSize>(static_cast<std::size_t>(n) * kStatRecSize);
}

// True when the remembered records still describe the open file, whose
// stamp is `now`.
bool stat_cache_fits(StatCache& c, const std::string& path, plat::Handle h, const plat::FileStamp& now) {
  if (!c.valid || c.path != path || !(now == c.stamp)) return false;
  if (now.exact) return true;
  const uint32_t n = clamped32(now.size) / kStatRecSize;
  if (n != cached_records(c)) return false;
  if (n == 0) return true;
  unsigned char b[kStatRecSize];
  return read_rec(h, n - 1, b) && std::memcmp(b, cached_record(c, n - 1).data(), kStatRecSize) == 0;
}

// Reads every record and remembers the first record of each tag; false on
// a read error (nothing is remembered then).
bool stat_cache_load(StatCache& c, const std::string& path, plat::Handle h, const plat::FileStamp& now) {
  c.forget();
  c.path = path;
  const uint32_t size = clamped32(now.size);
  if (!read_all(h, size, c.data)) {
    c.data.clear();
    return false;
  }
  const bool whole = c.data.size() == size;
  c.data.resize(c.data.size() / kStatRecSize * kStatRecSize);
  const uint32_t n = cached_records(c);
  for (uint32_t i = 0; i < n; ++i) {
    c.index.emplace(record_tag(cached_record(c, i)).str(), i);
  }
  c.stamp = now;
  c.valid = whole;
  return true;
}

// After the file was written (its stamp now `after`): the record written;
// anything unexpected makes the next call read the file anew.
void stat_cache_note(StatCache& c, uint32_t recno, Record b, bool appended,
                     const plat::FileStamp& after) {
  const uint64_t want = appended ? (static_cast<uint64_t>(recno) + 1) * kStatRecSize : c.stamp.size;
  if (!c.valid || after.size != want || after.volume != c.stamp.volume || after.id != c.stamp.id ||
      (appended ? recno != cached_records(c) : recno >= cached_records(c))) {
    c.forget();
    return;
  }
  c.stamp = after;
  const auto* rec = reinterpret_cast<const char*>(b.data());
  if (appended) {
    c.data.append(rec, kStatRecSize);
    c.index.emplace(record_tag(b).str(), recno);
  } else {
    c.data.replace(static_cast<std::size_t>(recno) * kStatRecSize, kStatRecSize, rec, kStatRecSize);
  }
}

// The first record whose tag equals tag: its number (the record put at b),
// or -1.
int64_t stat_find(StatCache& c, plat::Handle h, const plat::FileStamp& now, const Text& tag, RecordOut b) {
  std::string path = c.path;
  bool fits = stat_cache_fits(c, path, h, now);
  for (int pass = 0; pass < 2; ++pass) {
    if (!fits && !stat_cache_load(c, path, h, now)) {
      // Unreadable: scan record by record as far as the file reads.
      c.forget();
      uint32_t n = clamped32(now.size) / kStatRecSize;
      for (uint32_t i = 0; i < n; ++i) {
        if (!read_rec(h, i, b)) return -1;
        if (record_tag(b) == tag) return i;
      }
      return -1;
    }
    auto it = c.index.find(tag.view());
    if (it == c.index.end()) return -1;
    if (now.exact && it->second < cached_records(c)) {
      std::memcpy(b.data(), cached_record(c, it->second).data(), kStatRecSize);  // the file holds what was remembered
      return it->second;
    }
    if (read_rec(h, it->second, b) && record_tag(b) == tag) return it->second;
    fits = false;  // the file is not what was remembered: read it anew
  }
  return -1;
}

// The fields that an update changes: last stored, address, flags.
void stat_put_update(RecordOut b, uint32_t last, const qzglobt::ADDRTYPE& a, uint16_t flags) {
  bytes::ByteWriter w(b);
  w.u32_at(kLastOff, last);
  w.u16_at(kZoneOff, a.Zone);
  w.u16_at(kNetOff, a.Net);
  w.u16_at(kNodeOff, a.Node);
  w.u16_at(kPointOff, a.Point);
  w.u16_at(kFlagsOff, flags);
}

// The report of the STAT mode: standard output or a file.
class StatReport {
 public:
  void to_file(const Text& name) {
    file_.close();
    if (file_.rewrite(name.view()) == iocode::kIoOk) {
      name_ = name;
    } else {
      file_.close();
      name_.clear();
    }
  }
  bool is_file() const { return file_.is_open(); }
  const Text& name() const { return name_; }
  void line(const Text& s) {
    if (file_.is_open())
      file_.writeln(s);
    else
      plat::out_writeln(s.view());
  }
  void close() {
    if (file_.is_open())
      file_.close();
    else
      plat::out_flush();
  }

 private:
  plat::TextFile file_;
  Text name_;
};

int32_t today_julian() { return STATLOOP_DOSTOJULIAN(qzdos::GETDOSDATE()); }

// True when the file is one of the program's own (the statistics, the
// control file and its compiled copy, the echo-list index files, the log,
// the template, the echo lists, the executable), told by the file itself,
// not by its name: a report written there would destroy it.
bool is_own_file(const CFGTYPE& cfg, std::string_view name) {
  std::vector<std::string> own = {stat_file_name(),  myfunc::GETNAME("norvo.ctl"), cfg_bin_name(),
                                  ecl_name(),       ecr_name(),                    log_file_name(cfg),
                                  tpl_file_name(cfg), plat::exe_path()};
  for (int i = 1; i <= cfg.ECHOCOUNT && i <= static_cast<int>(kMaxEchoLists); ++i)
    own.emplace_back(cfg.ECHONAME[i].view());
  for (const std::string& f : own)
    if (!f.empty() && plat::same_file(name, f)) return true;
  return false;
}

}  // namespace

void stat_encode(const STATREC& r, RecordOut b) {
  bytes::ByteWriter w(b);
  w.zero();
  w.asciiz_at(kTagOff, kTagField, r.tag.view().substr(0, kStatTagLen));
  w.u32_at(kFirstOff, r.first);
  w.u32_at(kReservedOff, r.reserved);
  stat_put_update(b, r.last, r.addr, r.flags);
}

STATREC stat_decode(Record b) {
  bytes::ByteReader rd(b);
  STATREC r;
  r.tag = rd.asciiz_at(kTagOff, kTagField);
  r.first = rd.u32_at(kFirstOff);
  r.last = rd.u32_at(kLastOff);
  r.reserved = rd.u32_at(kReservedOff);
  r.addr.Zone = rd.u16_at(kZoneOff);
  r.addr.Net = rd.u16_at(kNetOff);
  r.addr.Node = rd.u16_at(kNodeOff);
  r.addr.Point = rd.u16_at(kPointOff);
  r.flags = rd.u16_at(kFlagsOff);
  return r;
}

std::string stat_file_name() { return myfunc::GETNAME("norvo.sta"); }

// ------------------------------------------------------------ start-up

void OLDECHOSTAT(CFGTYPE&) {
  const std::string path = stat_file_name();
  plat::Handle h = plat::kNoHandle;
  iocode::IoCode rc = plat::open(path, plat::Access::ReadWrite, plat::Share::DenyNone, h);
  if (rc != iocode::kIoOk) {
    // Created only when it does not exist; one that cannot be opened is
    // left as it is (STATUPDATE then records nothing).
    if (is_missing(rc) && plat::open_create(path, plat::Access::ReadWrite, plat::Share::DenyNone, h) == iocode::kIoOk)
      plat::close(h);
    return;
  }
  // Taken in the turn in which other runs add their records (STATUPDATE),
  // so a record half written is never taken for the old layout.
  const bool locked = plat::lock_appends(h);
  uint32_t size = 0;
  rc = plat::size(h, size);
  if (locked) plat::unlock_appends(h);
  if (rc == iocode::kIoOk && size % kStatRecSize != 0) {
    plat::close(h);
    LOGPRINT(1, Text(cp866("Файл статистики имеет старый формат.")));
    LOGPRINT(1, Text(cp866("Воспользуйтесь программмой CONVERT или, если вы смиритесь с потерей статистики,")));
    LOGPRINT(1, Text(cp866("то удалите файл Norvo.sta")));
    halt_now(1);
  }
  plat::close(h);
}

// --------------------------------------------------------------- update

namespace {

// The file for an update, and its stamp: the one kept open while it bears
// the name, else opened anew (made when missing; one another run made
// meanwhile is taken as it is). False when it cannot be had: nothing is
// recorded then, and a file that exists but cannot be opened is left alone.
bool open_for_update(StatCache& c, const std::string& path, plat::Handle& h, plat::FileStamp& stamp) {
  h = plat::kNoHandle;
  if (c.held != plat::kNoHandle) {
    // The file kept open serves while it bears the name; its stamp then
    // tells whether anyone else wrote it meanwhile.
    const plat::Handle held = c.held;
    c.held = plat::kNoHandle;
    if (plat::stamp_file(path, stamp) == iocode::kIoOk && stamp.volume == c.stamp.volume && stamp.id == c.stamp.id)
      h = held;
    else
      plat::close(held);
  }
  if (h != plat::kNoHandle) return true;
  iocode::IoCode rc = plat::open(path, plat::Access::ReadWrite, plat::Share::DenyNone, h);
  if (rc != iocode::kIoOk) {
    if (!is_missing(rc)) return false;
    if (plat::open_create(path, plat::Access::ReadWrite, plat::Share::DenyNone, h) != iocode::kIoOk) return false;
    c.forget();
    c.path = path;
  }
  if (plat::stamp_of(h, stamp) != iocode::kIoOk) {
    plat::close(h);
    c.forget();
    return false;
  }
  return true;
}

// Where the area's record goes.
struct Placement {
  int64_t found = -1;  // the number of the area's record (its bytes read), or -1: a new one
  uint32_t size = 0;   // the file's size; a new record goes to its end
  bool locked = false; // the turn of the file's appenders is held
  bool others = false; // other runs have added records since the file was looked at
};

// Finds the area's record, its bytes put at b. A new record goes to the end
// in turn with other runs: one that has added records since the file was
// looked at moves ours behind them, and one that added this area's record
// makes ours an update of it.
Placement place_record(StatCache& c, plat::Handle h, const plat::FileStamp& stamp, const Text& tag, RecordOut b) {
  Placement p;
  p.size = clamped32(stamp.size);
  p.found = stat_find(c, h, stamp, tag, b);
  if (p.found >= 0) return p;
  p.locked = plat::lock_appends(h);
  uint32_t end = 0;
  if (plat::size(h, end) == iocode::kIoOk && end != p.size) {
    p.others = true;
    for (uint32_t i = p.size / kStatRecSize; p.found < 0 && i < end / kStatRecSize; ++i)
      if (read_rec(h, i, b) && record_tag(b) == tag) p.found = i;
    p.size = end;
  }
  return p;
}

// Puts at b the record to write: a new one, or the record read with the
// fields that an update changes. False when a charter from the file echo
// keeps its priority (mode 0 and the flag set): nothing is to be written.
bool compose_record(const MESHED& rec, uint8_t mode, bool appended, const Text& tag, RecordOut b) {
  const uint32_t now = qzdos::GETDOSDATE();
  if (appended) {
    STATREC r;
    r.tag = tag;
    r.first = now;
    stat_encode(r, b);
    stat_put_update(b, now, stat_addr(rec), mode == 1 ? kStatFechoFlag : 0);
    return true;
  }
  uint16_t flags = record_flags(b);
  if (mode == 0 && (flags & kStatFechoFlag)) return false;
  // The tag, the first-stored date and the reserved bytes stay as they
  // were: only the changed fields are put into the record read.
  flags = static_cast<uint16_t>(mode == 1 ? flags | kStatFechoFlag : flags & ~kStatFechoFlag);
  stat_put_update(b, now, stat_addr(rec), flags);
  return true;
}

// Writes the record (unless write is false), lets go of the turn, and keeps
// the file open for the next call where that stands in nobody's way and all
// went well, else closes it; what the run remembers follows the file.
void finish_update(StatCache& c, plat::Handle h, const Placement& p, uint32_t recno, bool write, Record b) {
  const bool appended = p.found < 0;
  const bool wrote = write && plat::write_at(h, recno * static_cast<uint32_t>(kStatRecSize), b.data(), kStatRecSize) ==
                                  iocode::kIoOk;
  plat::FileStamp after;
  const bool stamped = wrote && plat::stamp_of(h, after) == iocode::kIoOk;
  if (p.locked) plat::unlock_appends(h);
  const bool keep = (wrote ? stamped : !write) && !p.others && plat::replace_keeps_open_files();
  const bool closed = keep || plat::close(h) == iocode::kIoOk;
  if (p.others)
    c.forget();  // what the other runs added is read with the file next time
  else if (wrote && closed && stamped)
    stat_cache_note(c, recno, b, appended, after);
  else if (write)
    c.forget();  // a write, its stamp or the close failed: read the file anew next time
  if (keep) {
    if (c.valid)
      c.held = h;
    else
      plat::close(h);
  }
}

}  // namespace

bool STATUPDATE(CFGTYPE& cfg, const MESHED& rec, uint8_t mode) {
  if (cfg.NO_PRIO) mode = 2;
  StatCache& c = statcache();
  const std::string path = stat_file_name();
  if (c.path != path) {
    c.forget();
    c.path = path;
  }
  plat::Handle h = plat::kNoHandle;
  plat::FileStamp stamp;
  if (!open_for_update(c, path, h, stamp)) return true;

  const Text tag = stat_tag(rec);
  unsigned char b[kStatRecSize];
  const Placement p = place_record(c, h, stamp, tag, b);
  const bool appended = p.found < 0;
  const uint32_t recno = appended ? p.size / static_cast<uint32_t>(kStatRecSize) : static_cast<uint32_t>(p.found);
  const bool result = compose_record(rec, mode, appended, tag, b);
  finish_update(c, h, p, recno, result, b);
  return result;
}

// ------------------------------------------------------------ STAT mode

int32_t STATLOOP_DOSTOJULIAN(uint32_t packed) {
  return qzmisc::GREGORIANTOJULIAN(qzdos::unpack_time(packed));
}

Text STATLOOP_JUL2STR(int32_t jd, const Text& mask) {
  int16_t y = 0, m = 0, d = 0;
  qzmisc::JULIANTOGREGORIAN(jd, y, m, d);
  DATETIME dt;
  dt.Year = static_cast<uint16_t>(y);
  dt.Month = static_cast<uint16_t>(m);
  dt.Day = static_cast<uint16_t>(d);
  return qzstring::FORMATTEDDATE(dt, mask);
}

void STATLOOP_PARSEDATE(const Text& s, int32_t& first, int32_t& last) {
  int32_t today = today_julian();
  if (s.at1(1) == '-') {
    first = last = today - qzstring::STR2LONG(s.from(2));
    return;
  }
  int p = s.pos('-');
  if (p >= 2) {
    first = today - qzstring::STR2LONG(s.left(p - 1));
    last = today - qzstring::STR2LONG(s.from(p + 1));
    if (first > last) {
      int32_t t = first;
      first = last;
      last = t;
    }
    return;
  }
  first = kFirstDay;
  last = today;
}

void STATLOOP(CFGTYPE& cfg) {
  int32_t first = kFirstDay, last = today_julian();
  bool bycreation = false, erase_empty = false;
  long count = 0;
  Text reportname;
  bool tofile = false;

  LOGPRINTLN(1, Text(cp866(" --- Генерация статистики ---")));
  const auto& args = plat::args();
  for (std::size_t i = 1; i < args.size(); ++i) {
    Text a(args[i]);
    Text opt = qzstring::UPPER(a.left(2));
    if (opt == "-F") {
      reportname = a.from(3);
      tofile = true;
    } else if (opt == "-D") {
      STATLOOP_PARSEDATE(a.from(3), first, last);
    } else if (opt == "-N") {
      bycreation = true;
    } else if (opt == "-Z") {
      erase_empty = true;
    }
  }

  if (tofile && is_own_file(cfg, reportname.view())) {
    LOGPRINTLN(1, Text(cp866("Файл ")) + reportname + Text(cp866(" принадлежит программе, отчет выводится на экран")));
    tofile = false;
  }
  StatReport out;
  if (tofile) out.to_file(reportname);

  static const Text kCreated(cp866("созданий"));
  static const Text kUpdated(cp866("обновлений"));
  const Text& which_word = bycreation ? kCreated : kUpdated;
  const Text kRule(78, 205);

  plat::Handle h = plat::kNoHandle;
  const std::string path = stat_file_name();
  if (plat::open(path, plat::Access::ReadWrite, plat::Share::DenyNone, h) == iocode::kIoOk) {
    out.line(Text(cp866("Статистика ")) + which_word + Text(cp866(" правил эхоконференций c ")) +
             STATLOOP_JUL2STR(first, "dd/mm/yyyy ") + Text(cp866("по ")) + STATLOOP_JUL2STR(last, "dd/mm/yyyy "));
    out.line(kRule);
    out.line(qzstring::PADRIGHT(Text(cp866("Название")), ' ', 41) + Text(cp866("  Адрес            Обновления")));
    out.line(qzstring::PADRIGHT(Text(cp866("Области")), ' ', 38) + Text(cp866("Ст ")) +
             Text(cp866("Модераторa      Первое   Последнее")));
    out.line(kRule);

    uint32_t size = 0;
    std::string data;
    if (plat::size(h, size) != iocode::kIoOk || !read_all(h, size, data)) data.clear();
    std::size_t n = data.size() / kStatRecSize;
    bytes::ByteReader records(data);
    for (std::size_t i = 0; i < n; ++i) {
      STATREC r = stat_decode(records.record_at<kStatRecSize>(i * kStatRecSize));
      int32_t day = STATLOOP_DOSTOJULIAN(bycreation ? r.first : r.last);
      if (day < first || day > last) continue;
      ++count;
      Text addr = (r.addr.Zone == 0 && r.addr.Net == 0 && r.addr.Node == 0) ? Text("Unknown")
                                                                            : qzglobt::ADDRSTR(r.addr);
      out.line(qzstring::PADRIGHT(r.tag, ' ', 38) + ((r.flags & kStatFechoFlag) ? " F " : "   ") +
               qzstring::PADRIGHT(addr, ' ', 16) + qzstring::FORMATTEDDOSDATE(r.first, "dd/mm/yy ") +
               qzstring::FORMATTEDDOSDATE(r.last, "dd/mm/yy "));
    }

    if (count == 0) {
      out.line(Text(cp866("В указанный период ")) + which_word + Text(cp866(" правил не было.")));
    } else {
      out.line(kRule);
      out.line(Text(cp866("Итого : ")) + qzstring::LONG2STR(static_cast<int32_t>(count)));
    }
    out.line(kRule);
    out.line(Text(cp866("Создана программой Norvo версия ")) + cfg.CFGVERSION);
    plat::close(h);
  }

  bool wasfile = out.is_file();
  out.close();
  if (erase_empty && count == 0 && wasfile) plat::erase(out.name().view());
}

}  // namespace norvo
