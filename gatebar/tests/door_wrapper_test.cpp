// The sample door wrapper for a Linux board (examples/gatebar/door.sh): what
// the caller is told for each outcome of gatebar, and that the lock is gone
// after the door however the door ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gatebar/tests/board.h"

namespace gatebar_test {
namespace {

const Caller kHolder{"JOHN SMITH", 1};
const Caller kCaller{"MARY O'BRIEN", 2};

// The door program: notes which node ran it and what the lock held meanwhile;
// with a file HANGUP on the board, the caller hangs up during the door.
constexpr char kDoorProgram[] =
    "#!/bin/sh\n"
    "echo \"door on node $1\"\n"
    "head -c 25 \"$BOARD/doors/quiz/GATEBAR.LOK\" > \"$BOARD/visit\"\n"
    "[ -e \"$BOARD/HANGUP\" ] && kill -HUP $PPID\n"
    "exit 0\n";

class DoorWrapperTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    board_.Write("doors/quiz/quiz.sh", kDoorProgram);
    board_.SetMode("doors/quiz/quiz.sh", 0755);
    board_.Write("GATEBAR.CFG", "NODE1\\\r\nNODE2\\\r\n");
    PutCaller("node1", kHolder);
    PutCaller("node2", kCaller);
  }
  Outcome Door(const std::string& node) const {
    return RunProgram("/bin/bash", {DOOR_WRAPPER_PATH, node},
                      {{"BOARD", board_.Path()}, {"GATEBAR", GATEBAR_PATH}});
  }
};

TEST_F(DoorWrapperTest, AFreeDoorIsLockedForTheVisitAndUnlockedAfter) {
  const Outcome outcome = Door("2");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError;
  EXPECT_EQ(outcome.standardOutput, "door on node 2\n");
  EXPECT_EQ(board_.Read("visit"), NameField(kCaller.name));
  EXPECT_FALSE(board_.Exists("doors/quiz/GATEBAR.LOK"));
  // gatebar's own lines go to the sysop's log, not to the caller.
  EXPECT_NE(outcome.standardError.find("GATEBAR.LOK removed, access is now available"),
            std::string::npos)
      << outcome.standardError;
}

TEST_F(DoorWrapperTest, ACallerWhoHangsUpInTheDoorLeavesItFree) {
  board_.Write("HANGUP", "");
  const Outcome outcome = Door("2");
  EXPECT_EQ(outcome.exitCode, 129);
  EXPECT_EQ(board_.Read("visit"), NameField(kCaller.name));
  EXPECT_FALSE(board_.Exists("doors/quiz/GATEBAR.LOK"));
}

TEST_F(DoorWrapperTest, EachRefusalTellsTheCallerWhy) {
  struct Case {
    const char* what;
    std::string node;
    bool lockStands;
    bool nodeTable;
    int exitCode;
    std::string told;
  } cases[] = {
      {"the door in use", "2", true, true, 1,
       "Another caller is in this door right now. Please try again later.\n"},
      {"no node table", "2", true, false, 2,
       "This door is not set up yet (no node table). Please tell the sysop.\n"},
      {"no drop file for the node", "7", false, true, 3,
       "Your node's drop file was not found. Please tell the sysop.\n"},
  };
  for (const Case& c : cases) {
    board_.Remove("doors/quiz/GATEBAR.LOK");
    if (c.lockStands) board_.Write("doors/quiz/GATEBAR.LOK", LockLine(kHolder));
    board_.Remove("GATEBAR.CFG");
    if (c.nodeTable) board_.Write("GATEBAR.CFG", "NODE1\\\r\nNODE2\\\r\n");
    const Outcome outcome = Door(c.node);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(outcome.standardOutput, c.told) << c.what;
    EXPECT_FALSE(board_.Exists("visit")) << c.what;
    if (c.lockStands) {
      EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(kHolder)) << c.what;
    }
  }
}

TEST_F(DoorWrapperTest, AFailedFileOperationIsToldApartFromTheSameExitCode) {
  // A door directory that is not there: the lock cannot be created, and the
  // failure stop's number 3 is not taken for a missing drop file.
  board_.Remove("doors/quiz/quiz.sh");
  std::filesystem::remove(board_.PathOf("doors/quiz"));
  const Outcome outcome = Door("2");
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.standardOutput,
            "The door is not available right now (error 3). Please tell the sysop.\n");
  EXPECT_NE(outcome.standardError.find("Runtime error 003 at "), std::string::npos);
}

}  // namespace
}  // namespace gatebar_test
