// The lines each format's object gives, read as the road reads them (while
// EOM is false), on areas of random whole texts: every format against the
// byte-by-byte model of its reader (reader_models.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ezy_fixture.h"
#include "fido_fixture.h"
#include "hudson_fixture.h"
#include "jam_fixture.h"
#include "msgbase/qzmsgsqu.h"
#include "msgbase/qzopen.h"
#include "reader_models.h"
#include "scratch_dir.h"
#include "squish_fixture.h"

using namespace norvo;
using readermodel::Line;
using readermodel::random_text;
using readermodel::random_word;
using readermodel::show;

namespace {

using Lines = std::vector<Line>;

// Builds areas of random messages in each of five formats, reads them back through the format's
// own object and compares the result with a model that is given the same text. Each test fills a
// base and the list of expected lines side by side, writes the base to the scratch directory, and
// hands both to read_area and compare. A line is compared with its wrap flag and the
// end-of-message state after it, so a wrong break shows even where the text agrees. The random
// generators have fixed seeds, so a failing message comes up again in the next run.
class FormatLines : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // A Hudson directory may have at most 50 characters, which a usual scratch path can exceed.
    use_short_dir("nl");
    // These are shared by the whole program, so they are set again for each test before a base is
    // read.
    qzmsgsqu::SQBSIZE = 256;
    qzmsgsqu::SQFSIZE = 28;
  }

  // The lines of every message of the area, as the road reads them.
  std::vector<Lines> read_area(const std::string& ident, unsigned width) {
    std::vector<Lines> out;
    qzmsgabs::ABSMSGPTR a;
    // EXPECT rather than ASSERT, because a fatal assertion cannot leave a function that returns a
    // value. An area that fails to open gives an empty result, which compare then rejects by its
    // size.
    EXPECT_TRUE(qzopen::OPENMSGAREA(a, ident)) << ident;
    if (!a) return out;
    for (a->SEEKFIRST(1); a->SEEKFOUND(); a->SEEKNEXT()) {
      a->MSGSTARTUP();
      a->MSGTXTSTARTUP();
      Lines ls;
      // The guard ends a reader that never reports EOM; its lines then differ from the model's and
      // the test fails instead of hanging.
      for (int guard = 0; guard < 5000 && !a->EOM(); ++guard) {
        const Text s = a->GETSTRING(static_cast<uint16_t>(width));
        // Both flags belong to the line just fetched, so they are read after GETSTRING and before
        // the next call.
        ls.push_back({s.str(), a->WASWRAP(), a->EOM()});
      }
      out.push_back(ls);
    }
    qzopen::CLOSEMSGAREA(a);
    return out;
  }

  static void compare(const std::vector<Lines>& got, const std::vector<Lines>& want, const char* what, unsigned width) {
    // Comes first because the loop below indexes got by the length of want.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(got[i], want[i]) << what << " message " << i + 1 << " width " << width << "\n got " << show(got[i])
                                 << "\nwant " << show(want[i]);
  }

  // Gives the widths 255, 27, 44, 61, 255 and 10 for rounds 0 to 5.
  static unsigned width_of(int round) { return round % 4 == 0 ? 255 : 10 + 17 * static_cast<unsigned>(round % 5); }

  static constexpr int kRounds = 6;
  static constexpr int kMessages = 40;
};

TEST_F(FormatLines, Squish) {
  std::mt19937 rng(41);
  for (int round = 0; round < kRounds; ++round) {
    squishfix::Base b;
    std::vector<Lines> want;
    const unsigned width = width_of(round);
    for (int k = 0; k < kMessages; ++k) {
      squishfix::Msg m;
      // Control information closed by a NUL, ending with a line end, or (as
      // the common Linux tossers store it) with neither.
      switch (k % 6) {
        case 0: break;
        case 1: m.control = "\x01" "MSGID: " + random_word(rng, 30) + "\x01PID: " + random_word(rng, 10) + '\0'; break;
        case 2: m.control = random_text(rng, 120, false) + '\0' + random_word(rng, 5); break;
        // The literal is split because A is a hex digit: written together, it would become part of
        // the \x01 escape.
        case 3: m.control = "\x01" "AREA:" + random_word(rng, 12) + "\r"; break;
        case 4: m.control = "\x01" "MSGID: " + random_word(rng, 30) + "\x01TID: " + random_word(rng, 10); break;
        case 5: m.control = random_text(rng, 120, false); break;
      }
      m.text = random_text(rng, k % 9 == 0 ? 2000 : 400, true);
      b.msgs.push_back(m);
      // The model gets both parts as one text, with the length of the control part to tell where
      // the message text begins.
      want.push_back(readermodel::all_lines(readermodel::Squish(m.control + m.text, m.control.size()), width));
    }
    const squishfix::Files f = squishfix::build(b);
    put("base.sqd", f.sqd);
    put("base.sqi", f.sqi);
    compare(read_area("S" + path("base"), width), want, "squish", width);
  }
}

TEST_F(FormatLines, Jam) {
  std::mt19937 rng(42);
  for (int round = 0; round < kRounds; ++round) {
    jamfix::Base b;
    std::vector<Lines> want;
    const unsigned width = width_of(round);
    for (int k = 0; k < kMessages; ++k) {
      jamfix::Msg m = jamfix::msg("Sender", "All", "Subject", random_text(rng, k % 9 == 0 ? 6000 : 400, true));
      std::string kludges;
      if (k % 3 != 0) {
        const std::string id = random_word(rng, 40), pid = random_word(rng, 12), other = random_word(rng, 60);
        // The fields go in front of those jamfix::msg made, in the order in which the lines are
        // expected: 4 as MSGID, 7 as PID, and 2000 as its bare text after \x01.
        m.subs.insert(m.subs.begin(), {{4, id}, {7, pid}, {2000, other}});
        kludges = "\x01" "MSGID: " + id + "\r\x01PID: " + pid + "\r\x01" + other + "\r";
      }
      b.msgs.push_back(m);
      const std::string all = kludges + m.text;
      want.push_back(readermodel::all_lines(readermodel::Jam(all), width));
    }
    jamfix::write(path("base"), b);
    compare(read_area("J" + path("base"), width), want, "jam", width);
  }
}

TEST_F(FormatLines, Hudson) {
  std::mt19937 rng(43);
  for (int round = 0; round < kRounds; ++round) {
    hudfix::Base b;
    std::vector<Lines> want;
    const unsigned width = width_of(round);
    for (int k = 0; k < kMessages; ++k) {
      hudfix::Msg m;
      // Blocks of any length a writer leaves, empty ones among them.
      const std::string text = random_text(rng, k % 9 == 0 ? 6000 : 400, true);
      std::size_t p = 0;
      while (p < text.size()) {
        // One draw in four gives a block of 0 to 39 bytes, the others 255, cut to what is left. A
        // length of 0 adds an empty block and leaves p where it is, and the loop draws again.
        const std::size_t n = std::min<std::size_t>(text.size() - p, rng() % 4 == 0 ? rng() % 40 : 255);
        m.blocks.push_back(text.substr(p, n));
        p += n;
      }
      // An empty text never enters the loop but still gets one block.
      if (m.blocks.empty()) m.blocks.push_back("");
      b.msgs.push_back(m);
      // The model sees the text undivided, so block limits must leave no trace in the lines.
      want.push_back(readermodel::all_lines(readermodel::Hudson(text), width));
    }
    b.write(dir_.string() + "/");
    compare(read_area("H001" + dir_.string(), width), want, "hudson", width);
  }
}

TEST_F(FormatLines, Ezycom) {
  std::mt19937 rng(44);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<ezyfix::Msg> msgs;
    std::vector<Lines> want;
    const unsigned width = width_of(round);
    for (int k = 0; k < kMessages; ++k) {
      ezyfix::Msg m;
      m.text = random_text(rng, k % 9 == 0 ? 6000 : 400, k % 5 == 0);
      msgs.push_back(m);
      // The text ends at its first NUL.
      want.push_back(readermodel::all_lines(readermodel::Default(m.text.substr(0, m.text.find('\0'))), width));
    }
    // Clears the round before, whose messages would otherwise lie beside the new ones.
    std::filesystem::remove_all(dir_ / "AREA1");
    ezyfix::write(dir_.string() + "/", 1, msgs);
    compare(read_area("E0001" + dir_.string(), width), want, "ezycom", width);
  }
}

TEST_F(FormatLines, Fido) {
  std::mt19937 rng(45);
  for (int round = 0; round < kRounds; ++round) {
    // Each message is a file of its own, so each round gets a new directory.
    const std::filesystem::path area = dir_ / ("a" + std::to_string(round));
    std::filesystem::create_directories(area);
    std::vector<Lines> want;
    const unsigned width = width_of(round);
    for (int k = 0; k < kMessages; ++k) {
      fido_fixture::Msg m;
      m.text = random_text(rng, k % 9 == 0 ? 6000 : 400, false);
      // The unnamed stream is closed at the end of the statement, before the area is read. The
      // expected lines follow the numbers, so 2.msg has to be read before 10.msg.
      std::ofstream(area / (std::to_string(k + 1) + ".msg"), std::ios::binary) << fido_fixture::bytes(m);
      want.push_back(readermodel::all_lines(readermodel::Fido(m.text), width));
    }
    compare(read_area("F" + area.string(), width), want, "fido", width);
  }
}

}  // namespace
