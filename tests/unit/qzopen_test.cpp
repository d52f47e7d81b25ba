// The message area opener: the identifier syntax, the two halves of an
// open, and the close, over the in-memory test format.
#include "msgbase/qzopen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "msgbase/qzmsgfid.h"
#include "platform/platform.h"
#include "tests/unit/mem_msgobj.h"
#include "tests/unit/platform_tempdir.h"

using namespace norvo;
using namespace norvo::qzopen;
using norvo::testing::MemMsgObj;

namespace {

// The letter and path are the expected outputs for failing cases too, where they are 0 and an
// empty string.
struct IdentCase {
  const char* name;
  std::string ident;
  bool ok;
  char letter;
  std::string path;
};

class SplitIdentTable : public ::testing::TestWithParam<IdentCase> {};

TEST_P(SplitIdentTable, LetterAndPath) {
  const IdentCase& c = GetParam();
  char letter = 'x';
  std::string path = "old";
  EXPECT_EQ(split_ident(c.ident, letter, path), c.ok);
  EXPECT_EQ(letter, c.letter);
  EXPECT_EQ(path, c.path);
}

// Longer than the 128 characters that SPLITIDENT keeps of a path.
const std::string LONG200(200, 'a');

// The letter is raised to upper case, while the path stays as given, with its blanks and its case;
// for Hudson and Ezycom it still includes the number in front. A letter with nothing behind it is
// accepted with an empty path. The literal "\x85" is kept apart from "C:" because the C would
// otherwise be read as another hex digit. The names may hold only letters and digits, as
// GoogleTest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(
    Ident, SplitIdentTable,
    ::testing::Values(
        IdentCase{"FidoDirectory", "FC:\\MAIL\\AREA\\", true, 'F', "C:\\MAIL\\AREA\\"},
        IdentCase{"LowerCaseLetter", "jC:\\MAIL\\AREA", true, 'J', "C:\\MAIL\\AREA"},
        IdentCase{"UpperCaseLetter", "JC:\\MAIL\\AREA", true, 'J', "C:\\MAIL\\AREA"},
        IdentCase{"Squish", "s/var/mail/base", true, 'S', "/var/mail/base"},
        IdentCase{"Hudson", "H1 /var/hudson/", true, 'H', "1 /var/hudson/"},
        IdentCase{"Ezycom", "e12 /var/ezy/", true, 'E', "12 /var/ezy/"},
        IdentCase{"PathKeptAsGiven", "F  mixed Case/ ", true, 'F', "  mixed Case/ "},
        IdentCase{"LetterOnly", "F", true, 'F', ""},
        IdentCase{"PathCutAt128", "F" + LONG200, true, 'F', std::string(128, 'a')},
        IdentCase{"Path128Kept", "F" + std::string(128, 'b'), true, 'F', std::string(128, 'b')},
        IdentCase{"UnknownLetter", "XC:\\MAIL", false, 0, ""},
        IdentCase{"PacketDirectory", "Pin", false, 0, ""},
        IdentCase{"LowerPacketDirectory", "pin", false, 0, ""},
        IdentCase{"Cp866LetterIsNoFormat", "\x85" "C:\\MAIL", false, 0, ""},
        IdentCase{"Empty", "", false, 0, ""}),
    [](const ::testing::TestParamInfo<IdentCase>& i) { return std::string(i.param.name); });

TEST(Opener, IdentifierOfNoFormatOpensNothing) {
  for (const char* ident : {"", "XC:\\MAIL", "Pin", "1abc"}) {
    SCOPED_TRACE(ident);
    // The handle is filled again before OPENORCREATEMSGAREA too, so both open calls are seen to
    // drop an old object even when they fail.
    ABSMSGPTR msg = std::make_unique<MemMsgObj>();  // an old handle is dropped
    EXPECT_FALSE(OPENMSGAREA(msg, ident));
    EXPECT_EQ(msg, nullptr);
    msg = std::make_unique<MemMsgObj>();
    EXPECT_FALSE(OPENORCREATEMSGAREA(msg, ident));
    EXPECT_EQ(msg, nullptr);
    EXPECT_FALSE(INITMSGPTR(msg, ident));
    EXPECT_EQ(msg, nullptr);
  }
}

TEST(Opener, SecondHalfOpensAndKeepsTheObject) {
  auto* o = new MemMsgObj();
  ABSMSGPTR msg(o);
  EXPECT_TRUE(open_bound(msg, false));
  EXPECT_EQ(msg.get(), o);
  EXPECT_EQ(o->opens, 1);
}

TEST(Opener, FailedOpenDestroysTheObject) {
  bool destroyed = false;
  auto* o = new MemMsgObj();
  o->open_code = 3;
  o->destroyed = &destroyed;
  ABSMSGPTR msg(o);
  EXPECT_FALSE(open_bound(msg, false));
  EXPECT_EQ(msg, nullptr);
  EXPECT_TRUE(destroyed);
}

// The create step: a format whose area does not exist is asked to create it
// with 200 messages and 10 days, and the open alone decides the result.
class CreatingObj : public MemMsgObj {
 public:
  bool exists = false;
  // The counter and the two limits record what OPENBOUND passes in. Creating does not set exists,
  // so an area reported missing stays so after the call.
  int creates = 0;
  uint16_t max_msgs = 0, max_days = 0;
  bool MSGBASEEXISTS() override { return exists; }
  uint16_t CREATEMSGBASE(uint16_t m, uint16_t d) override {
    ++creates;
    max_msgs = m;
    max_days = d;
    return 5;  // not consulted
  }
};

TEST(Opener, CreateOnlyWhenMissing) {
  auto* o = new CreatingObj();
  ABSMSGPTR msg(o);
  EXPECT_TRUE(open_bound(msg, true));
  EXPECT_EQ(o->creates, 1);
  EXPECT_EQ(o->max_msgs, 200);
  EXPECT_EQ(o->max_days, 10);

  auto* e = new CreatingObj();
  e->exists = true;
  ABSMSGPTR other(e);
  EXPECT_TRUE(open_bound(other, true));
  EXPECT_EQ(e->creates, 0);

  auto* plain = new CreatingObj();
  ABSMSGPTR third(plain);
  EXPECT_TRUE(open_bound(third, false));
  EXPECT_EQ(plain->creates, 0);
}

TEST(Opener, EmptyHandleOpensNothing) {
  ABSMSGPTR msg;
  EXPECT_FALSE(open_bound(msg, false));
  EXPECT_FALSE(open_bound(msg, true));
}

// The first close empties the handle, and closing an empty handle reports false without harm.
TEST(Closer, CloseTwice) {
  bool destroyed = false;
  auto* o = new MemMsgObj();
  o->destroyed = &destroyed;
  ABSMSGPTR msg(o);
  EXPECT_TRUE(CLOSEMSGAREA(msg));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(msg, nullptr);
  EXPECT_FALSE(CLOSEMSGAREA(msg));
}

// The result tells whether the close itself went well; the object is destroyed either way, so a
// failed close cannot be tried again through the same handle.
TEST(Closer, FailedCloseStillDestroys) {
  bool destroyed = false;
  auto* o = new MemMsgObj();
  o->close_code = 101;
  o->destroyed = &destroyed;
  ABSMSGPTR msg(o);
  EXPECT_FALSE(CLOSEMSGAREA(msg));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(msg, nullptr);
}

TEST(Closer, DoneMsgPtr) {
  bool destroyed = false;
  auto* o = new MemMsgObj();
  o->destroyed = &destroyed;
  ABSMSGPTR msg(o);
  DONEMSGPTR(msg);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(msg, nullptr);
  DONEMSGPTR(msg);  // nothing to destroy
  EXPECT_EQ(msg, nullptr);
}

// Over a real format: the Fido *.MSG area is a directory.
class FidoOpen : public TempDirTest {};

TEST_F(FidoOpen, LetterInEitherCaseOpensTheDirectory) {
  // The message starts with 190 zero bytes for the fixed header of a *.MSG file, followed by its
  // text. The number found below, 1, comes from the file name.
  put("area/1.msg", std::string(190, '\0') + "text");
  // The loop variable is a std::string so that the letter can be joined to the path with a plus
  // sign.
  for (const std::string letter : {"F", "f"}) {
    SCOPED_TRACE(letter);
    ABSMSGPTR msg;
    ASSERT_TRUE(OPENMSGAREA(msg, letter + p("area")));
    ASSERT_NE(msg, nullptr);
    msg->SEEKFIRST(1);
    EXPECT_TRUE(msg->SEEKFOUND());
    EXPECT_EQ(msg->GETMSGNUM(), 1);
    EXPECT_TRUE(CLOSEMSGAREA(msg));
    EXPECT_EQ(msg, nullptr);
  }
}

// INITMSGPTR only binds an object to the path, so the directory need not exist. The cast to the
// concrete class gives access to directory(). The path is cut to 128 characters before the
// separator is added, which makes the stored name one character longer than the limit.
TEST_F(FidoOpen, ObjectBoundToTheFirst128PathCharacters) {
  ABSMSGPTR msg;
  ASSERT_TRUE(INITMSGPTR(msg, "F" + std::string(200, 'd')));
  auto* fido = dynamic_cast<qzmsgfid::FIDOMSGOBJ*>(msg.get());
  ASSERT_NE(fido, nullptr);
  EXPECT_EQ(fido->directory(), std::string(128, 'd') + plat::path_sep());
  DONEMSGPTR(msg);
}

TEST_F(FidoOpen, OpenOrCreateMakesAMissingArea) {
  ABSMSGPTR msg;
  ASSERT_TRUE(OPENORCREATEMSGAREA(msg, "F" + p("new/area")));
  // The area lies two levels down, so its parent directory has to be made as well.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "new" / "area"));
  EXPECT_TRUE(CLOSEMSGAREA(msg));
}

// The handle is empty after the failed open, so the close that follows has nothing to do and
// returns false.
TEST_F(FidoOpen, MissingDirectoryOpensNothing) {
  ABSMSGPTR msg;
  EXPECT_FALSE(OPENMSGAREA(msg, "F" + p("missing")));
  EXPECT_EQ(msg, nullptr);
  EXPECT_FALSE(CLOSEMSGAREA(msg));
}

}  // namespace
