// Symbolic links planted at the lock's name, by another node's user who may
// write the door's directory: no run ever writes through one. A link that
// leads to no regular file is no lock (the door is free) and is replaced; a
// link to a file is judged as a lock and, when stale, replaced; the file it
// points to never changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gatebar/tests/board.h"

namespace gatebar_test {
namespace {

constexpr char kLock[] = "doors/quiz/GATEBAR.LOK";
constexpr char kPrivate[] = "private/secret.txt";
constexpr char kSecret[] = "another user's private file\n";
const Caller kCaller{"MARY O'BRIEN", 2};

class LinksTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    board_.MakeDirectory("doors/quiz");
    PutCaller("node2", kCaller);
    board_.Write("GATEBAR.CFG", "NODE1/\r\nNODE2/\r\nNODE3/\r\n");
    board_.Write(kPrivate, kSecret);
  }
  void Plant(const std::string& target) const {
    board_.Remove(kLock);
    ASSERT_EQ(symlink(target.c_str(), board_.PathOf(kLock).c_str()), 0) << target;
  }
  std::string Installed() const {
    return std::string("DOORS/QUIZ\\GATEBAR.LOK installed for user ") + NameField(kCaller.name);
  }
};

TEST_F(LinksTest, ALinkAtTheLocksNameIsReplacedNeverFollowed) {
  const std::string removed = "DOORS/QUIZ\\GATEBAR.LOK removed, access is now available";
  struct Case {
    const char* what;
    std::string target;
    std::vector<std::string> lines;
  } cases[] = {
      // No lock: the door is free and the link gives way to the new lock.
      {"a dangling link", board_.PathOf("nowhere/GATEBAR.LOK"), {kBanner, Installed()}},
      {"a link to a directory", board_.PathOf("private"), {kBanner, Installed()}},
      // A file, judged as a lock: stale (no holder), so it is replaced.
      {"a link to another user's file", board_.PathOf(kPrivate), {kBanner, removed, Installed()}},
  };
  for (const Case& c : cases) {
    Plant(c.target);
    const Outcome outcome = Run({"LOCK", "doors/quiz", "node2"});
    EXPECT_EQ(outcome.exitCode, 0) << c.what << outcome.standardOutput;
    EXPECT_EQ(outcome.standardOutput, Lines(c.lines)) << c.what;
    EXPECT_EQ(board_.Read(kLock), LockLine(kCaller)) << c.what;
    char target[256];
    EXPECT_EQ(readlink(board_.PathOf(kLock).c_str(), target, sizeof target), -1) << c.what;
    EXPECT_EQ(board_.Read(kPrivate), kSecret) << c.what;
    EXPECT_FALSE(board_.Exists("nowhere")) << c.what;
  }
  // UNLOCK removes a link itself, never its target.
  Plant(board_.PathOf(kPrivate));
  const Outcome outcome = Run({"UNLOCK", "doors/quiz"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_FALSE(board_.Exists(kLock));
  EXPECT_EQ(board_.Read(kPrivate), kSecret);
}

// A link re-planted at the lock's name in a loop while runs lock and unlock
// the door: whatever each run meets, the private file never changes.
TEST_F(LinksTest, ALinkReplantedDuringTheRunsNeverLeadsToAWrite) {
  std::atomic<bool> stop{false};
  const std::string link = board_.PathOf(kLock);
  const std::string planted = board_.PathOf("doors/quiz/planted");
  // A pause between plantings: a planter that never lets go of the
  // directory would starve the runs of it on a machine of two cores.
  std::thread planter([&] {
    while (!stop) {
      unlink(planted.c_str());
      if (symlink(board_.PathOf(kPrivate).c_str(), planted.c_str()) == 0) {
        std::rename(planted.c_str(), link.c_str());
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < 100; ++i) {
    const Outcome outcome =
        i % 3 == 2 ? Run({"UNLOCK", "doors/quiz"}) : Run({"LOCK", "doors/quiz", "node2"});
    EXPECT_TRUE(outcome.exitCode >= 0 && outcome.exitCode <= 5) << outcome.standardOutput;
  }
  stop = true;
  planter.join();
  EXPECT_EQ(board_.Read(kPrivate), kSecret);
}

}  // namespace
}  // namespace gatebar_test
