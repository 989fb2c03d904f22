// The command line and the main flow: what the batch file sees for each way of
// calling gatebar, the paths as the messages show them, and UNLOCK.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gatebar/tests/board.h"

namespace gatebar_test {
namespace {

class CommandLineTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    MakeDirectory("doors/quiz");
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
    EXPECT_EQ(outcome.output, Lines(c.lines)) << what;
  }
  EXPECT_FALSE(Exists("doors/quiz/GATEBAR.LOK"));
}

TEST_F(CommandLineTest, TheCommandWordInAnyCaseAndArgumentsSplitAtAnyControlByte) {
  // The words are split from the command tail, so one argument with a tab in
  // it is two arguments.
  const Outcome locked = Run({"lOcK", "doors/quiz\tnode1"});
  EXPECT_EQ(locked.exitCode, 0);
  EXPECT_EQ(locked.output, Lines({kBanner, "DOORS/QUIZ\\GATEBAR.LOK installed for user " +
                                               NameField("JOHN SMITH")}));
  const Outcome unlocked = Run({"uNLOCK", "doors/quiz", "ignored", "and", "more"});
  EXPECT_EQ(unlocked.exitCode, 0);
  EXPECT_EQ(unlocked.output,
            Lines({kBanner, "DOORS/QUIZ\\GATEBAR.LOK removed, access is now available"}));
  EXPECT_FALSE(Exists("doors/quiz/GATEBAR.LOK"));
}

TEST_F(CommandLineTest, UnlockRemovesAnyLockAndLeavesAFreeDoorAlone) {
  // A free door: the banner only.
  Outcome outcome = Run({"UNLOCK", "doors/quiz"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, Lines({kBanner}));
  // Whatever the lock holds, it is not read: an empty one and a binary one go.
  for (const std::string& lock : {std::string(), std::string("\x1a\r\0\xff", 4)}) {
    Write("doors/quiz/gatebar.lok", lock);
    outcome = Run({"UNLOCK", "doors\\quiz\\", "node1"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output,
              Lines({kBanner, "DOORS\\QUIZ\\GATEBAR.LOK removed, access is now available"}));
    EXPECT_FALSE(Exists("doors/quiz/gatebar.lok"));
  }
}

TEST_F(CommandLineTest, PathsAreBuiltAndUpperCasedAsTheMessagesShowThem) {
  const std::string board = Board();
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
    if (c.lockPath.size() > 60) continue;  // a scratch directory too deep for the path
    Write("doors/quiz/GaTeBaR.LoK", "x");
    const Outcome outcome = Run({"unlock", c.door});
    EXPECT_EQ(outcome.exitCode, 0) << c.door;
    EXPECT_EQ(outcome.output, Lines({kBanner, c.lockPath + " removed, access is now available"}))
        << c.door;
    EXPECT_FALSE(Exists("doors/quiz/GaTeBaR.LoK")) << c.door;
  }
}

TEST_F(CommandLineTest, PathsAreCutAtSixtyCharacters) {
  // 49 characters of directory, no backslash: the path ends in GATEBAR.LO.
  const std::string door = "d/" + std::string(47, 'x');
  MakeDirectory(door);
  Write(door + "/GATEBAR.LO", "lock");
  Write(door + "/GATEBAR.LOK", "not this one");
  std::string shown = "D/" + std::string(47, 'X') + "\\GATEBAR.LO";
  ASSERT_EQ(shown.size(), 60u);
  Outcome outcome = Run({"UNLOCK", door});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, Lines({kBanner, shown + " removed, access is now available"}));
  EXPECT_FALSE(Exists(door + "/GATEBAR.LO"));
  EXPECT_TRUE(Exists(door + "/GATEBAR.LOK"));
  // LOCK writes to the cut name too, and says so.
  outcome = Run({"LOCK", door, "node1"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output,
            Lines({kBanner, shown + " installed for user " + NameField("JOHN SMITH")}));
  EXPECT_EQ(Read(door + "/GATEBAR.LO"), LockLine(Caller{"JOHN SMITH", 1}));
}

TEST_F(CommandLineTest, ADriveLetterNamesADriveThisHostDoesNotHave) {
  // D: gives D:\GATEBAR.LOK: never found, and a lock cannot be created there.
  Outcome outcome = Run({"UNLOCK", "D:"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, Lines({kBanner}));
  outcome = Run({"LOCK", "d:", "node1"});
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_TRUE(FailedAfter(outcome.output, Lines({kBanner}), 3));
}

}  // namespace
}  // namespace gatebar_test
