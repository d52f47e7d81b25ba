// The Fido *.MSG area when file operations fail: a message is either
// written whole under its number or not at all, a failed mark is reported,
// and a message that cannot be read is passed over, never judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/iocode.h"
#include "fault_env.h"
#include "fido_fixture.h"
#include "msgbase/qzmsgfid.h"
#include "scratch_dir.h"

using namespace norvo;
using namespace norvo::qzmsgfid;
namespace fs = std::filesystem;
using fido_fixture::Msg;

namespace {

class FidoFaults : public FidoDir {
 protected:
  // The area as another program left it: messages 1 and 2.
  void theirs() {
    Msg m;
    m.from = "Other";
    put("1.msg", fido_fixture::bytes(m));
    put("2.msg", fido_fixture::bytes(m));
  }
  void expect_untouched_area(FIDOMSGOBJ& a) {
    EXPECT_EQ(a.NUMBEROFMSGS(), 2);
    EXPECT_EQ(a.GETHIGHMSGNUM(), 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"1.msg", "2.msg"}));  // no temporary file, no new message
  }
};

struct WriteFault {
  const char* name;  // of the test case
  const char* what;
  FaultEnv::Op op;
  iocode::IoCode code;
  std::string path_part;
};

std::string fault_name(const ::testing::TestParamInfo<WriteFault>& i) { return i.param.name; }

class FidoWriteFaults : public FidoFaults, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(FidoWriteFaults, AFailedStepWritesNothingAndMarksNothing) {
  theirs();
  auto a = open_area();
  FaultEnv env;
  env.fail(GetParam().op, GetParam().code, -1, 0, GetParam().path_part);
  {
    plat::ScopedEnv use(env);
    EXPECT_NE(write_one(*a, "lost"), 0) << GetParam().what;
  }
  expect_untouched_area(*a);
  EXPECT_EQ(a->GETMSGNUM(), 0);
  // The next message goes through once the fault is gone.
  EXPECT_EQ(write_one(*a, "kept"), 0);
  EXPECT_EQ(a->GETMSGNUM(), 3);
  EXPECT_TRUE(exists("3" + fido_fixture::kOurs));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FidoWriteFaults,
    ::testing::Values(WriteFault{"CreateFails", "the temporary file cannot be created", FaultEnv::CreateNew,
                                 iocode::kIoAccessDenied, ""},
                      WriteFault{"DiskFull", "the disk is full", FaultEnv::Write, iocode::kIoDiskFull, ".tmp"},
                      WriteFault{"CloseFails", "the temporary file cannot be closed", FaultEnv::Close,
                                 iocode::kIoAccessDenied, ".tmp"},
                      WriteFault{"RenameFails", "the rename fails", FaultEnv::Rename, iocode::kIoAccessDenied,
                                 fido_fixture::kOurs}),
    fault_name);

// Another program takes the number between our test and our rename.
struct TakesTheNumber : FaultEnv {
  std::string dir;
  bool taken = false;
  iocode::IoCode rename_noreplace(std::string_view from, std::string_view to) override {
    if (!taken) {
      taken = true;
      Msg m;
      m.from = "Racer";
      plat::Handle h = plat::kNoHandle;
      std::string racer = dir + "/3.msg";
      if (Env::create(racer, plat::Share::DenyNone, h) == 0) {
        std::string b = fido_fixture::bytes(m);
        Env::write(h, b.data(), b.size());
        Env::close(h);
      }
    }
    return FaultEnv::rename_noreplace(from, to);
  }
};

TEST_F(FidoFaults, ANumberTakenMeanwhileIsNeverReplaced) {
  theirs();
  auto a = open_area();
  TakesTheNumber env;
  env.dir = dir_.string();
  {
    plat::ScopedEnv use(env);
    EXPECT_EQ(write_one(*a, "ours"), 0);
  }
  EXPECT_EQ(a->GETMSGNUM(), 4);
  EXPECT_EQ(names(), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4" + fido_fixture::kOurs}));
  a->SEEKFIRST(3);
  a->MSGSTARTUP();
  EXPECT_EQ(a->GETFROM(), "Racer");
  a->SEEKFIRST(4);
  a->MSGSTARTUP();
  EXPECT_EQ(a->GETFROM(), "Writer");
}

TEST_F(FidoFaults, AMessageThatCannotBeOpenedIsPassedOver) {
  Msg m;
  m.from = "First";
  m.text = "one\r";
  put("1.msg", fido_fixture::bytes(m));
  m.from = "Held";
  const std::string held = fido_fixture::bytes(m);
  put("2.msg", held);
  m.from = "Third";
  put("3.msg", fido_fixture::bytes(m));
  auto a = open_area();
  FaultEnv env;
  // The message file under either spelling.
  env.fail(FaultEnv::Open, iocode::kIoAccessDenied, -1, 0, std::string(1, plat::path_sep()) + "2.");
  plat::ScopedEnv use(env);
  a->SEEKFIRST(1);
  a->MSGSTARTUP();
  EXPECT_EQ(a->GETFROM(), "First");
  a->SEEKNEXT();
  a->MSGSTARTUP();
  EXPECT_GT(env.calls(FaultEnv::Open), 0);
  EXPECT_TRUE(a->ISDELETED());        // not judged, not deleted: it stays for the next run
  EXPECT_TRUE(a->GETFROM().empty());  // nothing of the message before it
  EXPECT_FALSE(a->ISRCVD());
  a->MSGTXTSTARTUP();
  EXPECT_EQ(a->GETSTRING(78), "");
  EXPECT_TRUE(a->EOM());
  a->SETRCVD(true);
  a->SEEKNEXT();
  a->MSGSTARTUP();
  EXPECT_FALSE(a->ISDELETED());
  EXPECT_EQ(a->GETFROM(), "Third");
  EXPECT_EQ(a->CLOSEMSGBASE(), 0);
  EXPECT_EQ(get("2.msg"), held);
}

TEST_F(FidoFaults, AReceivedMarkThatCannotBeWrittenIsReported) {
  theirs();
  const std::string before = get("1.msg");
  auto a = open_area();
  FaultEnv env;
  env.fail(FaultEnv::Write, iocode::kIoDiskFull, -1, 0, "1.msg");
  plat::ScopedEnv use(env);
  a->SEEKFIRST(1);
  a->MSGSTARTUP();
  a->SETRCVD(true);
  a->SEEKNEXT();
  a->MSGSTARTUP();  // message 1 is closed here: its write-back fails
  EXPECT_EQ(a->GETFROM(), "Other");  // message 2 reads all the same
  a->SETRCVD(true);
  EXPECT_EQ(a->CLOSEMSGBASE(), iocode::kIoDiskFull);
  EXPECT_EQ(get("1.msg"), before);
  EXPECT_EQ(fido_fixture::get16(get("2.msg"), 186), 0x0004);
  EXPECT_EQ(a->CLOSEMSGBASE(), 0);  // reported once
}

TEST_F(FidoFaults, AFailedCloseAtTheEndIsReported) {
  theirs();
  auto a = open_area();
  FaultEnv env;
  env.fail(FaultEnv::Write, iocode::kIoDiskFull, -1, 0, "2.msg");
  plat::ScopedEnv use(env);
  a->SEEKFIRST(2);
  a->MSGSTARTUP();
  a->SETRCVD(true);
  EXPECT_EQ(a->CLOSEMSGBASE(), iocode::kIoDiskFull);
  EXPECT_EQ(fido_fixture::get16(get("2.msg"), 186), 0);
}

}  // namespace
