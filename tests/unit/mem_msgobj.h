// A small message format of the tests, held in memory: an area of numbered
// messages, each a header and a text of bytes. It keeps the base's line
// readers (GETSTRING, GETNOKLUDGESTR) and GETHIGHACTIVEMSGNUM, and records
// what was done to it (deletions, received marks, the close), so the readers
// and the message-base road can be tested without files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "msgbase/qzmsgabs.h"

namespace norvo::testing {

struct MemMsg {
  int32_t num = 1;
  std::string text;       // the message text, bytes as stored
  Text from = "Keeper";
  Text to = "All";
  Text subj = "Rules";
  Text date = "03-15-01";
  Text time = "14:05";
  bool rcvd = false;
  bool deleted = false;
  // Failures the object reports through last_result(): the header or the
  // text cannot be read whole (the text from its text_fails_at-th read on),
  // a deletion or a header rewrite fails (nothing changes).
  uint16_t header_code = 0;
  uint16_t text_code = 0;
  int text_fails_at = 1;
  uint16_t delete_code = 0;
  uint16_t rewrite_code = 0;
  int text_reads = 0;
};

class MemMsgObj : public qzmsgabs::ABSMSGOBJ {
 public:
  MemMsgObj() = default;
  explicit MemMsgObj(std::string text) { msgs.push_back(MemMsg{1, std::move(text)}); }
  explicit MemMsgObj(std::vector<MemMsg> m) : msgs(std::move(m)) {}

  // The area, and what the object was asked to do.
  std::vector<MemMsg> msgs;
  int32_t high = -1;          // GETHIGHMSGNUM; -1: the highest number held
  std::string path;           // bound by SETMSGPATH
  uint16_t open_code = 0;     // what OPENMSGBASE reports
  uint16_t close_code = 0;    // what CLOSEMSGBASE reports
  int opens = 0;
  int closes = 0;
  int rewrites = 0;           // REWRITEHDR calls
  int rcvd_sets = 0;          // SETRCVD calls
  bool* destroyed = nullptr;  // set to true by the destructor

  ~MemMsgObj() override {
    if (destroyed != nullptr) *destroyed = true;
  }

  void SETMSGPATH(std::string_view p) override { path = std::string(p); }
  uint16_t OPENMSGBASE() override {
    ++opens;
    return open_code;
  }
  uint16_t CLOSEMSGBASE() override {
    ++closes;
    return close_code;
  }

  // Seeking: cur_ indexes msgs (sorted by number); past the end = not found.
  void SEEKFIRST(int32_t n) override {
    cur_ = 0;
    while (cur_ < msgs.size() && msgs[cur_].num < n) ++cur_;
  }
  void SEEKNEXT() override {
    if (cur_ < msgs.size()) ++cur_;
  }
  void SEEKPRIOR() override { cur_ = cur_ == 0 ? msgs.size() : cur_ - 1; }
  bool SEEKFOUND() override { return cur_ < msgs.size(); }
  int32_t GETMSGNUM() override { return SEEKFOUND() ? msgs[cur_].num : 0; }
  int32_t GETHIGHMSGNUM() override {
    if (high >= 0) return high;
    return msgs.empty() ? 0 : msgs.back().num;
  }
  void MSGSTARTUP() override { last_ = m().header_code; }
  uint16_t last_result() const override { return last_; }

  Text GETFROM() override { return m().from; }
  Text GETTO() override { return m().to; }
  Text GETSUBJ() override { return m().subj; }
  Text GETDATE() override { return m().date; }
  Text GETTIME() override { return m().time; }
  bool ISRCVD() override { return m().rcvd; }
  bool ISDELETED() override { return m().deleted; }
  void SETRCVD(bool st) override {
    m().rcvd = st;
    ++rcvd_sets;
  }
  void REWRITEHDR() override {
    ++rewrites;
    last_ = m().rewrite_code;
    if (last_ != 0) m().rcvd = false;  // the mark never reached the area
  }
  void DELETEMSG() override {
    last_ = m().delete_code;
    if (last_ == 0) m().deleted = true;
  }

  // The text reader: GETCHAR gives 0 and sets EOM once no byte is left.
  void MSGTXTSTARTUP() override {
    pos_ = 0;
    eom_ = false;
    LASTWRAPPED = false;
    ++m().text_reads;
    last_ = m().text_reads >= m().text_fails_at ? m().text_code : 0;
  }
  uint8_t GETCHAR() override {
    const std::string& t = m().text;
    if (pos_ >= t.size()) {
      eom_ = true;
      return 0;
    }
    return static_cast<uint8_t>(t[pos_++]);
  }
  bool EOM() override { return eom_; }
  int32_t GETTXTPOS() override { return static_cast<int32_t>(pos_); }
  void SETTXTPOS(int32_t p) override { pos_ = static_cast<std::size_t>(p); }

  // The message the object stands on (the first one when it stands on none).
  MemMsg& m() {
    if (msgs.empty()) return none_;
    return msgs[cur_ < msgs.size() ? cur_ : 0];
  }

 private:
  std::size_t cur_ = 0;
  std::size_t pos_ = 0;
  bool eom_ = false;
  uint16_t last_ = 0;
  MemMsg none_;
};

}  // namespace norvo::testing
