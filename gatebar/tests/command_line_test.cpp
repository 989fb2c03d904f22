// The command line and the main flow: what the batch file sees for each way of
// calling gatebar, the paths as the messages show them, and UNLOCK.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "gatebar/tests/board.h"
#include "tests/support/sandbox.h"

namespace gatebar_test {
namespace {

class CommandLineTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    board_.MakeDirectory("doors/quiz");
    PutCaller("node1", Caller{"JOHN SMITH", 1});
  }
};

constexpr char kGeneralSyntax[] = "+++ Syntax: GATEBAR (LOCK|UNLOCK) (Doorpath) (PCBpath) +++";
constexpr char kLockSyntax[] = "+++ Syntax: GATEBAR LOCK (Doorpath) (PCBpath) +++";
constexpr char kUnlockSyntax[] = "+++ Syntax: GATEBAR UNLOCK (Doorpath) +++";

TEST_F(CommandLineTest, ShortOrUnknownCommandLinesAreRefusedWithTheirSyntaxLine) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> lines;
  } cases[] = {
      {{}, 4, {kBanner, kGeneralSyntax}},
      {{"LOCKED", "doors/quiz", "node1"}, 4, {kBanner}},
      {{"UNLOCKS", "doors/quiz"}, 4, {kBanner}},
      {{"\"LOCK\"", "doors/quiz", "node1"}, 4, {kBanner}},
      {{"lock"}, 1, {kBanner, kLockSyntax}},
      {{"Lock", "doors/quiz"}, 1, {kBanner, kLockSyntax}},
      {{"unlock"}, 1, {kBanner, kUnlockSyntax}},
      // Blanks and tabs only: no argument at all.
      {{" \t "}, 4, {kBanner, kGeneralSyntax}},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run(c.arguments);
    const std::string what = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(outcome.exitCode, c.exitCode) << what;
    EXPECT_EQ(outcome.standardOutput, Lines(c.lines)) << what;
  }
  EXPECT_FALSE(board_.Exists("doors/quiz/GATEBAR.LOK"));
}

TEST_F(CommandLineTest, TheCommandWordInAnyCaseAndArgumentsSplitAtAnyControlByte) {
  // The words are split from the command tail, so one argument with a tab in
  // it is two arguments.
  const Outcome locked = Run({"lOcK", "doors/quiz\tnode1"});
  EXPECT_EQ(locked.exitCode, 0);
  EXPECT_EQ(locked.standardOutput, Lines({kBanner, "DOORS/QUIZ\\GATEBAR.LOK installed for user " +
                                                       NameField("JOHN SMITH")}));
  const Outcome unlocked = Run({"uNLOCK", "doors/quiz", "ignored", "and", "more"});
  EXPECT_EQ(unlocked.exitCode, 0);
  EXPECT_EQ(unlocked.standardOutput,
            Lines({kBanner, "DOORS/QUIZ\\GATEBAR.LOK removed, access is now available"}));
  EXPECT_FALSE(board_.Exists("doors/quiz/GATEBAR.LOK"));
}

TEST_F(CommandLineTest, UnlockRemovesAnyLockAndLeavesAFreeDoorAlone) {
  // A free door: the banner only.
  Outcome outcome = Run({"UNLOCK", "doors/quiz"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.standardOutput, Lines({kBanner}));
  // Whatever the lock holds, it is not read: an empty one and a binary one go.
  for (const std::string& lock : {std::string(), std::string("\x1a\r\0\xff", 4)}) {
    board_.Write("doors/quiz/gatebar.lok", lock);
    outcome = Run({"UNLOCK", "doors\\quiz\\", "node1"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.standardOutput,
              Lines({kBanner, "DOORS\\QUIZ\\GATEBAR.LOK removed, access is now available"}));
    EXPECT_FALSE(board_.Exists("doors/quiz/gatebar.lok"));
  }
}

TEST_F(CommandLineTest, PathsAreBuiltAndUpperCasedAsTheMessagesShowThem) {
  const std::string board = board_.Path();
  std::string upperBoard = board;
  for (char& c : upperBoard) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string door;
    std::string lockPath;  // as the removal line shows it
  } cases[] = {
      {"doors/quiz", "DOORS/QUIZ\\GATEBAR.LOK"},
      {"doors\\quiz\\", "DOORS\\QUIZ\\GATEBAR.LOK"},
      // A slash is no backslash: one is appended, and the host reads both.
      {"doors/quiz/", "DOORS/QUIZ/\\GATEBAR.LOK"},
      {board + "/doors/quiz", upperBoard + "/DOORS/QUIZ\\GATEBAR.LOK"},
  };
  for (const Case& c : cases) {
    board_.Write("doors/quiz/GaTeBaR.LoK", "x");
    const Outcome outcome = Run({"unlock", c.door});
    EXPECT_EQ(outcome.exitCode, 0) << c.door;
    EXPECT_EQ(outcome.standardOutput,
              Lines({kBanner, c.lockPath + " removed, access is now available"}))
        << c.door;
    EXPECT_FALSE(board_.Exists("doors/quiz/GaTeBaR.LoK")) << c.door;
  }
}

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Door and node directories of 61 to 1,000 characters are used whole: the lock
// goes into the door's own directory, the caller is the one in his node's own
// drop file, and the files a path cut to 60 characters (or cut anywhere)
// would have named are left as they were.
TEST_F(CommandLineTest, LongDirectoriesAreUsedWhole) {
  const Caller caller{"JOHN SMITH", 1};
  for (std::size_t length : {61, 80, 200, 1000}) {
    SCOPED_TRACE(length);
    const std::string door = test_support::MakeLongName(board_.Path(), length, "door");
    const std::string node = test_support::MakeLongName(board_.Path(), length, "node1");
    board_.MakeDirectory(door);
    PutCaller(node, caller);
    std::vector<std::string> nearLocks = test_support::CutsOf(door + "/GATEBAR.LOK");
    nearLocks.push_back(door.substr(0, 60));
    const std::vector<std::string> plantedLocks =
        test_support::PlantNearNames(board_.Path(), nearLocks, "near lock\r\n");
    std::vector<std::string> nearDropFiles = test_support::CutsOf(node + "/PCBOARD.SYS");
    nearDropFiles.push_back(node.substr(0, 60));
    const std::string otherDropFile = DropFile(Caller{"NEAR NAME", 9});
    const std::vector<std::string> plantedDropFiles =
        test_support::PlantNearNames(board_.Path(), nearDropFiles, otherDropFile);
    ASSERT_FALSE(plantedLocks.empty());
    const std::vector<std::string> before = test_support::AllNamesUnder(board_.Path());
    const std::string shown = UpperCase(door) + "\\GATEBAR.LOK";

    Outcome outcome = Run({"LOCK", door, node});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.standardOutput,
              Lines({kBanner, shown + " installed for user " + NameField(caller.name)}));
    EXPECT_EQ(board_.Read(door + "/GATEBAR.LOK"), LockLine(caller));
    std::vector<std::string> after = before;
    after.push_back(door + "/GATEBAR.LOK");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(test_support::AllNamesUnder(board_.Path()), after);

    outcome = Run({"UNLOCK", door});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.standardOutput,
              Lines({kBanner, shown + " removed, access is now available"}));
    // The door's turn file stays, for the next run.
    after.erase(std::find(after.begin(), after.end(), door + "/GATEBAR.LOK"));
    EXPECT_EQ(test_support::AllNamesUnder(board_.Path()), after);

    // A node directory that is not there is named whole in the message.
    const std::string missing = node.substr(0, node.size() - 1) + "Z";
    outcome = Run({"LOCK", door, missing});
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(outcome.standardOutput,
              Lines({kBanner, "+++ " + UpperCase(missing) + "\\PCBOARD.SYS was not found +++"}));

    for (const std::string& name : plantedLocks)
      EXPECT_EQ(board_.Read(name), "near lock\r\n") << name;
    for (const std::string& name : plantedDropFiles)
      EXPECT_EQ(board_.Read(name), otherDropFile) << name;
    EXPECT_EQ(test_support::AllNamesUnder(board_.Path()), after);
  }
}

TEST_F(CommandLineTest, ADriveLetterNamesADriveThisHostDoesNotHave) {
  // D: gives D:\GATEBAR.LOK: never found, and a lock cannot be created there.
  Outcome outcome = Run({"UNLOCK", "D:"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.standardOutput, Lines({kBanner}));
  outcome = Run({"LOCK", "d:", "node1"});
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_TRUE(IsFailureLineAfter(outcome.standardOutput, Lines({kBanner}), 3))
      << outcome.standardOutput;
}

}  // namespace
}  // namespace gatebar_test
