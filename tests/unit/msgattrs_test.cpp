// The message attributes of all five formats, written and read back: each
// attribute a format keeps is set alone through the writing side, its bits
// are checked in the stored header, and the reading side reports it and no
// other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "msgbase/ezyrec.h"
#include "msgbase/fidorec.h"
#include "msgbase/hudsonrec.h"
#include "msgbase/jamrec.h"
#include "msgbase/qzmsgabs.h"
#include "msgbase/qzopen.h"
#include "msgbase/squishrec.h"

using namespace norvo;
using qzmsgabs::ABSMSGOBJ;
using qzmsgabs::ABSMSGPTR;

namespace {

enum Fmt { FIDO, SQUISH, JAM, HUDSON, EZYCOM };
const char* const kFmtName[] = {"Fido", "Squish", "Jam", "Hudson", "Ezycom"};

using Setter = void (ABSMSGOBJ::*)(bool);
using Getter = bool (ABSMSGOBJ::*)();

struct Attr {
  const char* name;
  Setter set;
  Getter is;
};

const Attr kAttrs[] = {
    {"LOCAL", &ABSMSGOBJ::SETLOCAL, &ABSMSGOBJ::ISLOCAL},
    {"RCVD", &ABSMSGOBJ::SETRCVD, &ABSMSGOBJ::ISRCVD},
    {"PRIV", &ABSMSGOBJ::SETPRIV, &ABSMSGOBJ::ISPRIV},
    {"CRASH", &ABSMSGOBJ::SETCRASH, &ABSMSGOBJ::ISCRASH},
    {"KILLSENT", &ABSMSGOBJ::SETKILLSENT, &ABSMSGOBJ::ISKILLSENT},
    {"SENT", &ABSMSGOBJ::SETSENT, &ABSMSGOBJ::ISSENT},
    {"FATTACH", &ABSMSGOBJ::SETFATTACH, &ABSMSGOBJ::ISFATTACH},
    {"REQRCT", &ABSMSGOBJ::SETREQRCT, &ABSMSGOBJ::ISREQRCT},
    {"REQAUD", &ABSMSGOBJ::SETREQAUD, &ABSMSGOBJ::ISREQAUD},
    {"RETRCT", &ABSMSGOBJ::SETRETRCT, &ABSMSGOBJ::ISRETRCT},
    {"FILEREQ", &ABSMSGOBJ::SETFILEREQ, &ABSMSGOBJ::ISFILEREQ},
};
constexpr int kAttrCount = static_cast<int>(std::size(kAttrs));

// The stored bit of each attribute, in the order of kAttrs, as each format
// lays it out; 0 where the format keeps no bit for it. For Hudson and
// Ezycom the word is MsgAttr in bits 0-7 and NetAttr in bits 8-15.
const uint32_t kBits[5][kAttrCount] = {
    // LOCAL     RCVD        PRIV        CRASH       KILLSENT    SENT        FATTACH     REQRCT      REQAUD      RETRCT      FILEREQ
    {0x0100, 0x0004, 0x0001, 0x0002, 0x0080, 0x0008, 0x0010, 0x1000, 0x4000, 0x2000, 0x0800},
    {0x0100, 0x0004, 0x0001, 0x0002, 0x0080, 0x0008, 0x0010, 0x1000, 0x4000, 0x2000, 0x0800},
    {0x00000001, 0x00000008, 0x00000004, 0x00000100, 0x00000020, 0x00000010, 0x00002000, 0x00010000,
     0x00020000, 0, 0x00001000},
    {0x40, 0x10, 0x08, 0x0800, 0x0100, 0x0200, 0x0400, 0x1000, 0x2000, 0x4000, 0x8000},
    {0x40, 0x10, 0x08, 0x0800, 0x0100, 0x0200, 0x0400, 0x2000, 0, 0x8000, 0x1000},
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Case {
  Fmt fmt;
  int attr;  // index into kAttrs, or -1 for a message with none set
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(kFmtName[info.param.fmt]) + "_" +
         (info.param.attr < 0 ? "None" : kAttrs[info.param.attr].name);
}

class MsgAttrs : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // Short: the Hudson and Ezycom identifiers keep a limited directory.
    char tag[16];
    std::snprintf(tag, sizeof tag, "na%08x", static_cast<unsigned>(std::random_device{}()));
    dir_ = std::filesystem::temp_directory_path() / tag;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ASSERT_LE(dir_.string().size(), 40u);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string ident(Fmt f) const {
    const std::string d = dir_.string();
    switch (f) {
      case FIDO: return "F" + d;
      case SQUISH: return "S" + (dir_ / "base").string();
      case JAM: return "J" + (dir_ / "base").string();
      case HUDSON: return "H001" + d;
      case EZYCOM: return "E0001" + d;
    }
    return "";
  }
  // The attribute word of the one message stored in the area.
  uint32_t stored(Fmt f) const {
    switch (f) {
      case FIDO: {
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
          std::string ext = e.path().extension().string();
          for (char& ch : ext)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
          if (ext == ".MSG") {
            const std::string file = slurp(e.path());
            bytes::ByteReader r(file);
            const fidorec::FidoHeader h = fidorec::decode_header(r.record_at<fidorec::kHeaderSize>(0));
            EXPECT_TRUE(r.ok());
            return h.attr;
          }
        }
        ADD_FAILURE() << "no message file";
        return 0;
      }
      case SQUISH: {
        std::string d = slurp(dir_ / "base.sqd");
        bytes::ByteReader r(d);
        const squishrec::SQBASETYPE b = squishrec::decode_base(r.record_at<squishrec::kBaseHdrSize>(0));
        std::size_t at = b.BeginFrame + squishrec::kFrameHdrSize;
        const squishrec::SQMSGHDRTYPE h = squishrec::decode_msghdr(r.record_at<squishrec::kMsgHdrSize>(at));
        EXPECT_TRUE(r.ok());
        return h.Attr;
      }
      case JAM: {
        std::string d = slurp(dir_ / "base.jhr");
        bytes::ByteReader r(d);
        const jamrec::JamHdrRecord h = jamrec::decode_msghdr(r.record_at<jamrec::kMsgHdrSize>(jamrec::kBaseHdrSize));
        EXPECT_TRUE(r.ok());
        return h.Attribute;
      }
      case HUDSON: {
        std::string d = slurp(dir_ / "msghdr.bbs");
        EXPECT_EQ(d.size(), hudsonrec::kHdrSize);
        if (d.size() < hudsonrec::kHdrSize) return 0;
        const hudsonrec::MsgHdrRecord h = hudsonrec::decode_hdr(bytes::ByteReader(d).record_at<hudsonrec::kHdrSize>(0));
        return h.MsgAttr | (uint32_t{h.NetAttr} << 8);
      }
      case EZYCOM: {
        std::string d = slurp(dir_ / "AREA1" / "MSGH001.BBS");
        EXPECT_EQ(d.size(), ezyrec::kHdrSize);
        if (d.size() < ezyrec::kHdrSize) return 0;
        const ezyrec::EzyHdrRecord h = ezyrec::decode_hdr(bytes::ByteReader(d).record_at<ezyrec::kHdrSize>(0));
        return h.MsgAttr | (uint32_t{h.NetAttr} << 8);
      }
    }
    return 0;
  }
  std::filesystem::path dir_;
};

// Bits a message written with no attribute carries anyway: JAM marks the
// mail type of a written message (local by default).
uint32_t base_bits(Fmt f) { return f == JAM ? 0x00800000u : 0; }

// ISECHOED of a message read back that was written without SETECHO: always
// for Fido and JAM, the scanned bit clear for Squish; Hudson keeps the flag
// in the object only and Ezycom answers by a mail type set only for writing.
const bool kEchoed[5] = {true, true, true, false, false};

TEST_P(MsgAttrs, OneAttributeStoredAndReadAlone) {
  const Case c = GetParam();
  const uint32_t bit = c.attr < 0 ? 0 : kBits[c.fmt][c.attr];
  if (c.fmt == EZYCOM) std::filesystem::create_directories(dir_ / "AREA1");
  ABSMSGPTR msg;
  ASSERT_TRUE(qzopen::OPENORCREATEMSGAREA(msg, ident(c.fmt)));
  msg->STARTNEWMSG();
  msg->SETFROM(Text("Writer"));
  msg->SETTO(Text("All"));
  msg->SETSUBJ(Text("Subject"));
  msg->SETDATE(Text("03-15-01"));
  msg->SETTIME(Text("14:30"));
  if (c.attr >= 0) (msg.get()->*kAttrs[c.attr].set)(true);
  msg->DOSTRING(Text("Text."));
  ASSERT_EQ(msg->WRITEMSG(), 0);
  EXPECT_TRUE(qzopen::CLOSEMSGAREA(msg));

  EXPECT_EQ(stored(c.fmt), base_bits(c.fmt) | bit);

  ASSERT_TRUE(qzopen::OPENMSGAREA(msg, ident(c.fmt)));
  msg->SEEKFIRST(1);
  ASSERT_TRUE(msg->SEEKFOUND());
  msg->MSGSTARTUP();
  EXPECT_FALSE(msg->ISDELETED());
  EXPECT_EQ(msg->ISECHOED(), kEchoed[c.fmt]);
  for (int k = 0; k < kAttrCount; ++k) {
    const Attr& a = kAttrs[k];
    const bool got = (msg.get()->*a.is)();
    EXPECT_EQ(got, k == c.attr && bit != 0) << a.name;
  }
  EXPECT_TRUE(qzopen::CLOSEMSGAREA(msg));
}

// Squish keeps SETECHO as its scanned bit: False sets it and the message is
// no longer to be sent out.
TEST_F(MsgAttrs, SquishEchoClearedStoresTheScannedBit) {
  ABSMSGPTR msg;
  ASSERT_TRUE(qzopen::OPENORCREATEMSGAREA(msg, ident(SQUISH)));
  msg->STARTNEWMSG();
  msg->SETTO(Text("All"));
  msg->SETECHO(false);
  msg->DOSTRING(Text("Text."));
  ASSERT_EQ(msg->WRITEMSG(), 0);
  EXPECT_TRUE(qzopen::CLOSEMSGAREA(msg));
  EXPECT_EQ(stored(SQUISH), 0x00010000u);
  ASSERT_TRUE(qzopen::OPENMSGAREA(msg, ident(SQUISH)));
  msg->SEEKFIRST(1);
  ASSERT_TRUE(msg->SEEKFOUND());
  msg->MSGSTARTUP();
  EXPECT_FALSE(msg->ISECHOED());
  for (const Attr& a : kAttrs) EXPECT_FALSE((msg.get()->*a.is)()) << a.name;
  EXPECT_TRUE(qzopen::CLOSEMSGAREA(msg));
}

std::vector<Case> all_cases() {
  std::vector<Case> out;
  for (Fmt f : {FIDO, SQUISH, JAM, HUDSON, EZYCOM})
    for (int k = -1; k < kAttrCount; ++k) out.push_back(Case{f, k});
  return out;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, MsgAttrs, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
