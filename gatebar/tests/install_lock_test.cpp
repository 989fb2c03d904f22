// LOCK on a free door: the lock file's bytes from the caller's drop file, read
// by position whatever its binary fields hold, and the lines the caller sees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gatebar/tests/board.h"

namespace gatebar_test {
namespace {

class InstallLockTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    board_.MakeDirectory("doors/quiz");
  }
  Outcome Lock() const { return Run({"LOCK", "doors/quiz", "node2"}); }
};

constexpr char kInstalled[] = "DOORS/QUIZ\\GATEBAR.LOK installed for user ";

Caller WithFields(std::uint16_t recordNumber, std::uint16_t minutesLeft, std::uint8_t conference,
                  std::uint8_t bitmapByte) {
  Caller caller{"MARY O'BRIEN", 2, recordNumber, minutesLeft, conference};
  caller.joined[1] = bitmapByte;
  caller.scanned[4] = bitmapByte;
  return caller;
}

TEST_F(InstallLockTest, BinaryFieldsWithCarriageReturnsAndCtrlZDoNotShortenTheLock) {
  // The fields before the node byte can hold 13 or 26 in any real session.
  struct Case {
    const char* what;
    Caller caller;
  } cases[] = {
      {"ordinary values", WithFields(500, 45, 0, 0)},
      {"record number 13", WithFields(13, 45, 0, 0)},
      {"record number 26", WithFields(26, 45, 0, 0)},
      {"record number 13*256+26", WithFields(13 * 256 + 26, 45, 0, 0)},
      {"13 minutes left", WithFields(500, 13, 0, 0)},
      {"26 minutes left", WithFields(500, 26, 0, 0)},
      {"conference 13", WithFields(500, 45, 13, 0)},
      {"conference bitmaps 0x0D", WithFields(500, 45, 0, 0x0D)},
      {"conference bitmaps 0x1A", WithFields(500, 45, 0, 0x1A)},
  };
  for (const Case& c : cases) {
    board_.Remove("doors/quiz/GATEBAR.LOK");
    PutCaller("node2", c.caller);
    const Outcome outcome = Lock();
    EXPECT_EQ(outcome.exitCode, 0) << c.what;
    EXPECT_EQ(outcome.standardOutput, Lines({kBanner, kInstalled + NameField("MARY O'BRIEN")}))
        << c.what;
    EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(c.caller)) << c.what;
    EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK").size(), 28u) << c.what;
  }
}

TEST_F(InstallLockTest, AShortDropFileGivesTheFieldsItHasAndNoFilling) {
  const std::string full = DropFile(Caller{"ANNA LEE", 2});
  struct Case {
    std::size_t length;  // of the drop file
    std::string name;    // what the lock and the confirmation hold of the name field
    std::string node;
  } cases[] = {
      {0, "", ""},
      {50, "", ""},
      {84, "", ""},
      {85, "A", ""},
      {100, NameField("ANNA LEE").substr(0, 16), ""},
      {109, NameField("ANNA LEE"), ""},
      {111, NameField("ANNA LEE"), ""},
      {112, NameField("ANNA LEE"), "\x02"},
      {128, NameField("ANNA LEE"), "\x02"},
  };
  for (const Case& c : cases) {
    board_.Remove("doors/quiz/GATEBAR.LOK");
    board_.Write("node2/PCBOARD.SYS", full.substr(0, c.length));
    const Outcome outcome = Lock();
    EXPECT_EQ(outcome.exitCode, 0) << c.length;
    EXPECT_EQ(outcome.standardOutput, Lines({kBanner, kInstalled + c.name})) << c.length;
    EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), c.name + c.node + "\r\n") << c.length;
  }
}

TEST_F(InstallLockTest, TheNodeByteIsCopiedWhateverItsValue) {
  for (int node : {0, 1, 9, 10, 13, 26, 255}) {
    board_.Remove("doors/quiz/GATEBAR.LOK");
    const Caller caller{"NODE TEST", static_cast<std::uint8_t>(node)};
    PutCaller("node2", caller);
    const Outcome outcome = Lock();
    EXPECT_EQ(outcome.exitCode, 0) << node;
    EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(caller)) << node;
  }
}

TEST_F(InstallLockTest, AHugeOrBinaryDropFileIsReadOnlyAsFarAsItsFields) {
  // A host that writes a longer record, and a file of nothing but odd bytes.
  const Caller caller{"LONG RECORD", 2};
  board_.Write("node2/PCBOARD.SYS", DropFile(caller) + std::string(1 << 20, '\x1a'));
  Outcome outcome = Lock();
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(caller));
  board_.Remove("doors/quiz/GATEBAR.LOK");
  std::string binary;
  for (int i = 0; i < 300; ++i) binary += static_cast<char>((i * 37) % 256);
  board_.Write("node2/PCBOARD.SYS", binary);
  outcome = Lock();
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.standardOutput, Lines({kBanner, kInstalled + binary.substr(84, 25)}));
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), binary.substr(84, 25) + binary[111] + "\r\n");
}

// A drop file that is no regular file is never read: the run must not wait
// on it while it holds the door's turn. It ends by the failure stop with 5
// before any lock is written, whether or not anyone writes the pipe.
TEST_F(InstallLockTest, ADropFileThatIsNoRegularFileEndsTheRunUnread) {
  board_.MakeDirectory("node2");
  ASSERT_EQ(mkfifo(board_.PathOf("node2/PCBOARD.SYS").c_str(), 0644), 0);
  for (bool writer : {false, true}) {
    // A writer that opens the pipe and never writes.
    int fd = writer ? open(board_.PathOf("node2/PCBOARD.SYS").c_str(), O_RDWR | O_NONBLOCK) : -1;
    const Outcome outcome = Lock();
    EXPECT_EQ(outcome.exitCode, 5) << writer;
    EXPECT_TRUE(IsFailureLineAfter(outcome.standardOutput, Lines({kBanner}), 5))
        << outcome.standardOutput;
    EXPECT_FALSE(board_.Exists("doors/quiz/GATEBAR.LOK"));
    if (fd >= 0) close(fd);
  }
  board_.Remove("node2/PCBOARD.SYS");
  board_.MakeDirectory("node2/PCBOARD.SYS");
  const Outcome outcome = Lock();
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_FALSE(board_.Exists("doors/quiz/GATEBAR.LOK"));
}

TEST_F(InstallLockTest, AMissingDropFileLeavesTheDoorFree) {
  const Outcome outcome = Run({"LOCK", "doors/quiz", "node9\\"});
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.standardOutput, Lines({kBanner, "+++ NODE9\\PCBOARD.SYS was not found +++"}));
  EXPECT_FALSE(board_.Exists("doors/quiz/GATEBAR.LOK"));
  // GATEBAR.CFG plays no part on a free door.
  EXPECT_FALSE(board_.Exists("GATEBAR.CFG"));
}

TEST_F(InstallLockTest, FilesThatCannotBeReadOrWrittenEndInTheFailureStop) {
  // A drop file that is a directory; a door directory that is not there.
  board_.MakeDirectory("node2/PCBOARD.SYS");
  Outcome outcome = Lock();
  EXPECT_TRUE(IsFailureLineAfter(outcome.standardOutput, Lines({kBanner}), 5))
      << outcome.standardOutput;
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_FALSE(board_.Exists("doors/quiz/GATEBAR.LOK"));

  PutCaller("node3", Caller{"NO DOOR", 3});
  outcome = Run({"LOCK", "doors/chess", "node3"});
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_TRUE(IsFailureLineAfter(outcome.standardOutput, Lines({kBanner}), 3))
      << outcome.standardOutput;
  EXPECT_FALSE(board_.Exists("doors/chess"));
}

TEST_F(InstallLockTest, NodePathsAreFoundWhateverTheirCase) {
  // A lower-case tree on the board, given in upper case, and the other way.
  PutCaller("Node2", Caller{"CASE TEST", 2});
  const Outcome outcome = Run({"lock", "DOORS\\QUIZ", "NODE2"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.standardOutput, Lines({kBanner, "DOORS\\QUIZ\\GATEBAR.LOK installed for user " +
                                                        NameField("CASE TEST")}));
  // The lock is created under the name the tool built, in the directory found.
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(Caller{"CASE TEST", 2}));
}

}  // namespace
}  // namespace gatebar_test
