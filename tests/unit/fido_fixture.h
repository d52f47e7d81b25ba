// Builder of Fido *.MSG message files for the tests, written from the
// published layout with literal offsets (independent of msgbase/fidorec.h,
// so a wrong offset there is caught).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "byte_packers.h"
#include "msgbase/qzmsgfid.h"
#include "scratch_dir.h"

namespace fido_fixture {

// The extension a message file this program writes gets: as the programs
// that share the area on Linux look for it; the Parts' spelling on Windows.
#ifdef _WIN32
inline const std::string kOurs = ".Msg";
#else
inline const std::string kOurs = ".msg";
#endif

using byte_packers::get16;
using byte_packers::get32;
using byte_packers::put16;

struct Msg {
  std::string from = "Sender", to = "All", subject = "Rules";
  std::string date = "05 Jan 99  13:45:10";
  uint16_t onet = 234, onode = 100, dnet = 5020, dnode = 200;
  uint16_t cost = 0, reply_to = 0, next_reply = 0, attr = 0;
  std::string text;        // raw text bytes
  bool nul = true;         // a NUL ends the text
  std::string tail;        // bytes after the NUL
};

inline void put_field(std::string& h, std::size_t off, std::size_t width, const std::string& v) {
  std::string f = v.substr(0, width);
  std::memcpy(&h[off], f.data(), f.size());
}

inline std::string header(const Msg& m) {
  std::string h(190, '\0');
  put_field(h, 0, 36, m.from);
  put_field(h, 36, 36, m.to);
  put_field(h, 72, 72, m.subject);
  put_field(h, 144, 20, m.date);
  put16(h, 166, m.dnode);
  put16(h, 168, m.onode);
  put16(h, 170, m.cost);
  put16(h, 172, m.onet);
  put16(h, 174, m.dnet);
  put16(h, 184, m.reply_to);
  put16(h, 186, m.attr);
  put16(h, 188, m.next_reply);
  return h;
}

inline std::string bytes(const Msg& m) {
  return header(m) + m.text + (m.nul ? std::string(1, '\0') : std::string()) + m.tail;
}

}  // namespace fido_fixture

// A scratch directory with a short name: an area path holds at most 110
// characters, and the test names would make a longer one.
class FidoDir : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    std::filesystem::remove_all(dir_);
    dir_ = std::filesystem::temp_directory_path() / ("nf" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // The area of the directory, opened.
  std::unique_ptr<norvo::qzmsgfid::FIDOMSGOBJ> open_area() {
    auto a = norvo::qzmsgfid::FIDOMSGOBJ::INIT();
    a->SETMSGPATH(dir_.string());
    EXPECT_EQ(a->OPENMSGBASE(), 0);
    return a;
  }
  // The names in the directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // One message through the writer's calling order.
  static uint16_t write_one(norvo::qzmsgfid::FIDOMSGOBJ& a, const std::string& body,
                            norvo::qzmsgabs::MSGMAILTYPE mt = norvo::qzmsgabs::MAILTYPE_ECHO) {
    a.STARTNEWMSG();
    a.SETMAILTYPE(mt);
    a.SETFROM(norvo::Text("Writer"));
    a.SETTO(norvo::Text("All"));
    a.SETSUBJ(norvo::Text("Subject"));
    a.SETDATE(norvo::Text("01-05-99"));
    a.SETTIME(norvo::Text("13:45"));
    a.DOSTRINGLN(norvo::Text(body));
    return a.WRITEMSG();
  }
};
