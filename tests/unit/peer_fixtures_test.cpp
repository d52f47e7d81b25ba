// Areas that other FidoNet programs wrote (../shared/fixtures/peer: Squish
// and JAM bases and *.MSG directories of a Linux tosser and of another
// tosser), read by our objects and compared with the dumps that independent
// readers made of them: the walk, the numbers, names, subjects, dates, the
// received attribute, the addresses, and every line of every text against
// the byte-by-byte model of the format's reader over the dump's bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mini_json.h"
#include "msgbase/qzmsgsqu.h"
#include "msgbase/qzopen.h"
#include "reader_models.h"
#include "scratch_dir.h"

using namespace norvo;
using readermodel::Line;
using readermodel::show;
namespace fs = std::filesystem;

namespace {

// The fixtures: NORVO_PEER_FIXTURES, or the shared folder beside the
// project's checkout.
fs::path peer_dir() {
  if (const char* e = std::getenv("NORVO_PEER_FIXTURES")) return fs::path(e);
  // Four steps up from this source file: tests/unit, tests, the project, and the folder that holds
  // the project. A relative __FILE__ is resolved against the working directory, in which case the
  // environment variable may be needed.
  return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "shared" / "fixtures" / "peer";
}

using Lines = std::vector<Line>;

// The separator stands between lines and not after the last one: "a" and "b" give "a\rb". A text
// that ends with a separator therefore needs an empty last item in the dump.
std::string joined(const minijson::Value& lines, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? sep : std::string()) + lines[i].str;
  return out;
}

// What our object gives of one message: its header answers and its lines
// at a width, read as the road reads them.
struct Seen {
  int32_t num = 0;
  std::string from, to, subj, date, time;
  bool rcvd = false;
  qzglobt::ADDRTYPE orig, dest;
  // The same text at two widths, so that wrapping is compared at a narrow and at a wide line.
  Lines at79, at200;
};

// MSGTXTSTARTUP begins the text again, which lets read_area call this twice on one open message.
Lines lines_of(qzmsgabs::ABSMSGOBJ& o, unsigned width) {
  Lines out;
  o.MSGTXTSTARTUP();
  // The guard ends the loop if the reader never reports the end of the message; the comparison
  // with the model then fails instead of the test hanging.
  for (int guard = 0; guard < 5000 && !o.EOM(); ++guard) {
    const Text s = o.GETSTRING(static_cast<uint16_t>(width));
    // WASWRAP and EOM describe the string just read, so they are asked after GETSTRING. Keeping
    // EOM with each line also checks at which line the end is reported.
    out.push_back({s.str(), o.WASWRAP(), o.EOM()});
  }
  return out;
}

// Model is a callable that builds a model from the data, not the model itself. It is called once
// for each width so that every pass starts at the first byte.
template <class Model>
void expect_lines(const Seen& got, const std::string& data, Model make, const std::string& what) {
  EXPECT_EQ(got.at79, readermodel::all_lines(make(data), 79)) << what << " width 79: " << show(got.at79);
  EXPECT_EQ(got.at200, readermodel::all_lines(make(data), 200)) << what << " width 200: " << show(got.at200);
}

class PeerFixtures : public ScratchDir {
 protected:
  void SetUp() override {
    // The base class goes first, since the steps below work on its scratch directory.
    ScratchDir::SetUp();
    // The skip leaves SetUp at once and the test body is not run, so a checkout without the
    // fixtures reports skipped tests, not failures.
    if (!fs::exists(peer_dir())) GTEST_SKIP() << "no fixtures at " << peer_dir();
    // A short directory: the areas' paths have limits.
    use_short_dir("np");
    // These are globals of the Squish code, not of one area, so they are set before an area is
    // opened.
    qzmsgsqu::SQBSIZE = 256;
    qzmsgsqu::SQFSIZE = 28;
  }
  // Copies fixture files into the scratch directory, writable as the
  // objects open them.
  void copy(const std::string& folder, const std::string& name, const std::string& as = "") {
    // A name that is a directory is copied file by file, without descending into subdirectories; a
    // plain name is copied as one file. The last argument renames the copy.
    const fs::path from = peer_dir() / folder / name;
    const fs::path to = dir_ / (as.empty() ? name : as);
    if (fs::is_directory(from)) {
      fs::create_directories(to);
      for (const auto& e : fs::directory_iterator(from)) {
        fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
        // A copy can inherit the read-only mode of its fixture, so owner write access is set
        // explicitly.
        fs::permissions(to / e.path().filename(), fs::perms::owner_read | fs::perms::owner_write);
      }
    } else {
      fs::copy_file(from, to, fs::copy_options::overwrite_existing);
      fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    }
  }
  std::vector<Seen> read_area(const std::string& ident) {
    std::vector<Seen> out;
    qzmsgabs::ABSMSGPTR a;
    // A fatal assertion cannot be used in a function that returns a value. A failed open is
    // recorded here, and the empty result then fails the caller's size check too.
    EXPECT_TRUE(qzopen::OPENMSGAREA(a, ident)) << ident;
    if (!a) return out;
    for (a->SEEKFIRST(1); a->SEEKFOUND(); a->SEEKNEXT()) {
      // Each message is started before its header is asked for, and its result is checked before
      // any field is trusted.
      a->MSGSTARTUP();
      EXPECT_EQ(a->last_result(), 0) << ident;
      // Deleted messages are left out, so the list lines up by index with dumps that count live
      // messages.
      if (a->ISDELETED()) continue;
      Seen s;
      s.num = a->GETMSGNUM();
      s.from = a->GETFROM().str();
      s.to = a->GETTO().str();
      s.subj = a->GETSUBJ().str();
      s.date = a->GETDATE().str();
      s.time = a->GETTIME().str();
      s.rcvd = a->ISRCVD();
      a->GETORIG(s.orig);
      a->GETDEST(s.dest);
      s.at79 = lines_of(*a, 79);
      EXPECT_EQ(a->last_result(), 0) << ident;
      s.at200 = lines_of(*a, 200);
      out.push_back(s);
    }
    qzopen::CLOSEMSGAREA(a);
    return out;
  }
  minijson::Value dump(const std::string& folder, const std::string& name) {
    // Dumps are read straight from the fixture folder; only the bases are copied.
    return minijson::load((peer_dir() / folder / name).string());
  }
};

// The point is written even when it is 0, as in "2:5020/1.0", so address texts in the dumps have
// to carry it as well.
std::string addr(const qzglobt::ADDRTYPE& a) {
  return std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node) + "." +
         std::to_string(a.Point);
}

// "2027-03-08 09:00:00" as the date text "03-08-27" and a time text.
void date_parts(const std::string& when, std::string& date, std::string& hms) {
  date = when.substr(5, 2) + "-" + when.substr(8, 2) + "-" + when.substr(2, 2);
  hms = when.substr(11, 8);
}

// ----------------------------------------------------------------- Squish

TEST_F(PeerFixtures, SquishAreasOfTheLinuxTosserReadAsTheDumpsSay) {
  for (const std::string base : {"books.sf", "net-sq"}) {
    copy("hpt-squish", base + ".sqd");
    copy("hpt-squish", base + ".sqi");
    const auto smapi = dump("hpt-squish", base + ".smapi.json");
    const auto layout = dump("hpt-squish", base + ".layout.json");
    // The leading letter of the ident selects the format: S here, J for JAM and F for *.MSG
    // directories. The path has no extension, because an area consists of two files.
    const auto seen = read_area("S" + (dir_ / base).string());
    const std::string sqd = get(base + ".sqd");
    const auto& msgs = smapi["messages"];
    // The sizes are asserted because the loop indexes both lists with the same i.
    ASSERT_EQ(seen.size(), msgs.size()) << base;
    ASSERT_EQ(static_cast<int64_t>(seen.size()), smapi["counters"]["num_msg"].integer());
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      const auto& m = msgs[i];
      const Seen& s = seen[i];
      const std::string what = base + " message " + std::to_string(i + 1);
      EXPECT_EQ(s.num, m["uid"].integer()) << what;
      EXPECT_EQ(s.from, m["from"].str) << what;
      EXPECT_EQ(s.to, m["to"].str) << what;
      EXPECT_EQ(s.subj, m["subject"].str) << what;
      EXPECT_EQ(s.rcvd, (m["attr"].integer() & 4) != 0) << what;
      EXPECT_EQ(addr(s.orig), m["orig"].str) << what;
      EXPECT_EQ(addr(s.dest), m["dest"].str) << what;
      std::string date, hms;
      date_parts(m["date_written"].str, date, hms);
      EXPECT_EQ(s.date, date) << what;
      EXPECT_EQ(s.time, hms) << what;
      // The control information as the tosser stored it (ControlLength
      // bytes of the frame, at the place the layout dump gives): the
      // kludges, each begun by ^A, closed by a NUL or (echomail) not.
      const auto& frame = layout["message_frames"][i];
      // The control bytes begin 266 bytes after the frame's offset (28 + 238) and run for clen
      // bytes.
      const std::string control =
          sqd.substr(static_cast<std::size_t>(frame["ofs"].integer()) + 28 + 238,
                     static_cast<std::size_t>(frame["clen"].integer()));
      std::string kludges;
      for (std::size_t k = 0; k < m["kludges"].size(); ++k) kludges += "\x01" + m["kludges"][k].str;
      // Without a NUL, find returns npos and substr keeps the whole control block, so one
      // comparison covers both ways of closing it.
      EXPECT_EQ(control.substr(0, control.find('\0')), kludges) << what;
      const std::string text = joined(m["text_lines"], "\r");
      // The dump has to account for every byte of the text before it can feed the model; otherwise
      // a gap in the dump would look like a fault of the reader.
      ASSERT_EQ(static_cast<int64_t>(text.size()), m["text_len"].integer()) << what;
      // The model needs the control length to know where the control information ends and the text
      // starts, since the two are joined into one string.
      expect_lines(s, control + text, [&](const std::string& d) { return readermodel::Squish(d, control.size()); },
                   what);
    }
  }
}

// The common tosser stores the control information without a closing NUL:
// the first text line of a carbon copy stays a line of its own.
TEST_F(PeerFixtures, SquishFirstTextLineStaysItsOwn) {
  copy("hpt-squish", "books.sf.sqd");
  copy("hpt-squish", "books.sf.sqi");
  const auto seen = read_area("S" + (dir_ / "books.sf").string());
  ASSERT_GE(seen.size(), 3u);
  const Lines& l = seen[2].at79;
  // Lines up to l[5] are read below, so fewer than six must stop the test here.
  ASSERT_GE(l.size(), 6u);
  // The literal is split because the A of AREA is a hex digit and would become part of the escape.
  EXPECT_EQ(l[0].text, "\x01" "AREA:HAM.RADIO");
  EXPECT_EQ(l[3].text, "\x01" "TID: hpt/lnx 1.9 2024-03-02");
  // The last kludge ends as a line of its own: it is neither wrapped nor joined to the forwarding
  // line that follows.
  EXPECT_FALSE(l[3].wrapped);
  EXPECT_EQ(l[4].text, " * Forwarded from area 'HAM.RADIO'");
  EXPECT_EQ(l[5].text, "Rules of HAM.RADIO");
}

// -------------------------------------------------------------------- JAM

// The kludge line a subfield gives (the JAM table), or none.
bool kludge_of(int64_t loid, const std::string& data, std::string& line) {
  const char* prefix = nullptr;
  switch (loid) {
    case 4: prefix = "MSGID: "; break;
    case 5: prefix = "REPLY: "; break;
    case 7: prefix = "PID: "; break;
    case 8: prefix = "Via "; break;
    // This subfield's data already holds the whole kludge text, so nothing is put before it.
    case 2000: prefix = ""; break;
    case 2001: prefix = "SEEN-BY: "; break;
    case 2002: prefix = "PATH: "; break;
    case 2003: prefix = "FLAGS: "; break;
    // Other subfields, names and subject among them, give no kludge line and leave the output
    // string untouched.
    default: return false;
  }
  // At most 240 bytes of data are taken. The closing CR lets the lines be strung together and put
  // directly before the message text.
  line = "\x01" + std::string(prefix) + data.substr(0, 240) + "\r";
  return true;
}

TEST_F(PeerFixtures, JamAreasOfBothTossersReadAsTheDumpsSay) {
  struct Area {
    const char* folder;
    const char* base;
  } areas[] = {{"hpt-jam", "ham.radio"}, {"hpt-jam", "net-jam"}, {"crashmail-jam", "kits.solder"},
               {"crashmail-jam", "net-jam"}};
  for (const Area& area : areas) {
    const std::string base = area.base;
    for (const char* ext : {".jhr", ".jdt", ".jdx"}) copy(area.folder, base + ext);
    const auto fj = dump(area.folder, base + ".fidonet-jam.json");
    const auto smapi = dump(area.folder, base + ".smapi.json");
    const auto seen = read_area("J" + (dir_ / base).string());
    // The index records in use, in their order: the walk.
    std::vector<const minijson::Value*> walk;
    for (std::size_t k = 0; k < fj["jdx"].size(); ++k) {
      const auto& rec = fj["jdx"][k];
      // An index record with all bits set in its first field or a negative offset in its second
      // points to no message.
      if (rec[0].integer() == 0xFFFFFFFFll || rec[1].integer() < 0) continue;
      // The index decides the order and the header is looked up by its offset. An offset without a
      // header adds nothing, so the size check below fails. The pointers stay valid because fj
      // outlives the walk.
      for (std::size_t h = 0; h < fj["headers"].size(); ++h)
        if (fj["headers"][h]["jhr_offset"].integer() == rec[1].integer()) walk.push_back(&fj["headers"][h]);
    }
    ASSERT_EQ(seen.size(), walk.size()) << base;
    ASSERT_EQ(static_cast<int64_t>(seen.size()), smapi["counters"]["num_msg"].integer()) << base;
    for (std::size_t i = 0; i < walk.size(); ++i) {
      const auto& h = *walk[i];
      const Seen& s = seen[i];
      const std::string what = std::string(area.folder) + "/" + base + " message " + std::to_string(i + 1);
      EXPECT_FALSE(h["deleted"].b) << what;
      EXPECT_EQ(s.num, h["MessageNumber"].integer()) << what;
      // JAM marks a received message with bit 8, where the Squish and *.MSG tests look at bit 4.
      EXPECT_EQ(s.rcvd, (h["Attribute"].integer() & 8) != 0) << what;
      std::string kludges, from, to, subj;
      for (std::size_t k = 0; k < h["Subfields"].size(); ++k) {
        const auto& sf = h["Subfields"][k];
        const int64_t loid = sf["LoID"].integer();
        const std::string& data = sf["data"].str;
        std::string line;
        if (kludge_of(loid, data, line)) kludges += line;
        // Names are cut to 65 bytes and the subject to 100, the lengths expected from the reader.
        // If a header repeats one of these subfields, the last one counts.
        if (loid == 2) from = data.substr(0, 65);
        if (loid == 3) to = data.substr(0, 65);
        if (loid == 6) subj = data.substr(0, 100);
      }
      EXPECT_EQ(s.from, from) << what;
      EXPECT_EQ(s.to, to) << what;
      EXPECT_EQ(s.subj, subj) << what;
      // The second dump comes from another reader and confirms sender and subject independently.
      EXPECT_EQ(s.from, smapi["messages"][i]["from"].str) << what;
      EXPECT_EQ(s.subj, smapi["messages"][i]["subject"].str) << what;
      // Seconds since 1970, no time zone.
      const std::time_t t = static_cast<std::time_t>(h["DateWritten"].integer());
      std::tm tm{};
#ifdef _WIN32
      // The two platform functions take their arguments in opposite order.
      gmtime_s(&tm, &t);
#else
      gmtime_r(&t, &tm);
#endif
      char date[40], hm[40];
      std::snprintf(date, sizeof date, "%02d-%02d-%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
      // The hour is padded with a blank, not a zero, and there are no seconds: five past nine is "
      // 9:05".
      std::snprintf(hm, sizeof hm, "%2d:%02d", tm.tm_hour, tm.tm_min);
      EXPECT_EQ(s.date, date) << what;
      EXPECT_EQ(s.time, hm) << what;
      const std::string text = joined(h["text_lines"], "\r");
      ASSERT_EQ(static_cast<int64_t>(text.size()), h["TxtLen"].integer()) << what;
      expect_lines(s, kludges + text, [](const std::string& d) { return readermodel::Jam(d); }, what);
    }
  }
}

// ----------------------------------------------------------------- *.MSG

// The date text of a header's date field «DD Mon YY  HH:MM:SS».
std::string msg_date(const std::string& field) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int m = 0;
  // An unknown month leaves m at 0 and gives "00". With "08 Mar 27  09:00:00" the match at k = 2
  // makes m 3, and the result is "03-08-27".
  for (int k = 0; k < 12; ++k)
    if (field.compare(3, 3, months[k]) == 0) m = k + 1;
  const std::string month = std::string(1, static_cast<char>('0' + m / 10)) + static_cast<char>('0' + m % 10);
  return month + "-" + field.substr(0, 2) + "-" + field.substr(7, 2);
}

TEST_F(PeerFixtures, FidoAreasOfBothTossersReadAsTheDumpsSay) {
  struct Area {
    const char* folder;
    const char* dir;
  } areas[] = {{"hpt-msg", "local.463"}, {"hpt-msg", "netmail"}, {"crashmail-msg", "garden.ru"},
               {"crashmail-msg", "netmail"}};
  for (const Area& area : areas) {
    // Both tossers have a directory called netmail, so the folder name goes in front to keep the
    // copies apart.
    const std::string where = std::string(area.folder) + "." + area.dir;
    copy(area.folder, area.dir, where);
    const auto raw = dump(area.folder, std::string(area.dir) + ".raw.json");
    const auto seen = read_area("F" + (dir_ / where).string());
    const auto& msgs = raw["messages"];
    ASSERT_EQ(seen.size(), msgs.size()) << area.dir;
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      const auto& m = msgs[i];
      const Seen& s = seen[i];
      const std::string what = std::string(area.folder) + "/" + area.dir + "/" + m["file"].str;
      // The file name is the message number without leading zeros, which also checks that the walk
      // follows the order of the dump.
      EXPECT_EQ(std::to_string(s.num) + ".msg", m["file"].str) << what;
      EXPECT_EQ(s.from, m["from"].str) << what;
      EXPECT_EQ(s.to, m["to"].str) << what;
      EXPECT_EQ(s.subj, m["subject"].str) << what;
      EXPECT_EQ(s.rcvd, (m["attr"].integer() & 4) != 0) << what;
      EXPECT_EQ(s.date, msg_date(m["date_text"].str)) << what;
      // Only hours and minutes are compared: five characters from position 11 of the date field.
      EXPECT_EQ(s.time, m["date_text"].str.substr(11, 5)) << what;
      // Nets and nodes from the header, zones from an INTL line (else the
      // default zone 1), points from FMPT and TOPT.
      qzglobt::ADDRTYPE orig{1, static_cast<uint16_t>(m["orig_net"].integer()),
                             static_cast<uint16_t>(m["orig_node"].integer()), 0};
      qzglobt::ADDRTYPE dest{1, static_cast<uint16_t>(m["dest_net"].integer()),
                             static_cast<uint16_t>(m["dest_node"].integer()), 0};
      for (std::size_t k = 0; k < m["kludges"].size(); ++k) {
        const std::string& kl = m["kludges"][k].str;
        unsigned dz = 0, oz = 0, p = 0;
        if (std::sscanf(kl.c_str(), "INTL %u:", &dz) == 1) {
          // INTL names the destination first. The search starts behind "INTL ", so in "INTL
          // 2:5020/1 1:2/3" it finds the blank between the addresses, giving destination zone 2
          // and origin zone 1. Both zones are set only if both can be read.
          const std::size_t blank = kl.find(' ', 5);
          if (blank != std::string::npos && std::sscanf(kl.c_str() + blank + 1, "%u:", &oz) == 1) {
            dest.Zone = static_cast<uint16_t>(dz);
            orig.Zone = static_cast<uint16_t>(oz);
          }
        }
        // FMPT belongs to the sender and TOPT to the addressee; without them the points stay 0.
        if (std::sscanf(kl.c_str(), "FMPT %u", &p) == 1) orig.Point = static_cast<uint16_t>(p);
        if (std::sscanf(kl.c_str(), "TOPT %u", &p) == 1) dest.Point = static_cast<uint16_t>(p);
      }
      EXPECT_EQ(addr(s.orig), addr(orig)) << what;
      EXPECT_EQ(addr(s.dest), addr(dest)) << what;
      const std::string text = joined(m["text_lines"], "\r");
      ASSERT_EQ(static_cast<int64_t>(text.size()), m["text_len"].integer()) << what;
      // Nothing is put before the text here, unlike in the Squish and JAM tests: in this format
      // the kludges are lines of the text itself.
      expect_lines(s, text, [](const std::string& d) { return readermodel::Fido(d); }, what);
    }
  }
}

}  // namespace
