// Injected failures: whichever checked operation of a run fails, the run ends
// with that error's number and failure line, what it wrote before is what a
// whole run writes up to there, and it never claims a step it did not finish.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gatebar/tests/board.h"

namespace gatebar_test {
namespace {

constexpr int kInjected = 150;  // write-protected disk
const Caller kHolder{"JOHN SMITH", 3};
const Caller kCaller{"MARY O'BRIEN", 2};
constexpr char kLockFile[] = "doors/quiz/GATEBAR.LOK";
constexpr char kLockPath[] = "DOORS/QUIZ\\GATEBAR.LOK";

class FaultTest : public BoardTest {
 protected:
  // The board before each run: a node table, the caller on node 2, and the
  // holder's lock as `lock` says (none when empty) with `holderOnNode` telling
  // whether node 3's drop file still shows him.
  void Lay(const std::string& lock, bool holderOnNode) const {
    board_.Write("GATEBAR.CFG", "NODE1\\\r\nNODE2\\\r\nNODE3\\\r\n");
    PutCaller("node2", kCaller);
    PutCaller("node3", holderOnNode ? kHolder : Caller{"SOMEONE ELSE", 3});
    board_.MakeDirectory("doors/quiz");
    board_.Remove(kLockFile);
    if (!lock.empty()) board_.Write(kLockFile, lock);
  }

  // The checked operations of a whole run, one log line each.
  int CountOperations(const std::vector<std::string>& arguments) const {
    const std::string log = board_.PathOf("operations.log");
    board_.Remove("operations.log");
    Run(arguments, {{"QLT_FAULT_LOG", log}});
    std::ifstream in(log);
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    board_.Remove("operations.log");
    return count;
  }
};

TEST_F(FaultTest, AFailureAtAnyCheckedOperationEndsTheRunThereAndClaimsNothingMore) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string lock;
    bool holderOnNode;
    std::vector<std::string> lines;  // of the whole run
  } cases[] = {
      {"LOCK on a free door",
       {"LOCK", "doors/quiz", "node2"},
       "",
       true,
       {kBanner, std::string(kLockPath) + " installed for user " + NameField(kCaller.name)}},
      {"LOCK on a stale lock",
       {"LOCK", "doors/quiz", "node2"},
       LockLine(kHolder),
       false,
       {kBanner, std::string(kLockPath) + " removed, access is now available",
        std::string(kLockPath) + " installed for user " + NameField(kCaller.name)}},
      {"LOCK on a door in use",
       {"LOCK", "doors/quiz", "node2"},
       LockLine(kHolder),
       true,
       {kBanner}},
      {"UNLOCK",
       {"UNLOCK", "doors/quiz"},
       LockLine(kHolder),
       true,
       {kBanner, std::string(kLockPath) + " removed, access is now available"}},
  };
  for (const Case& c : cases) {
    Lay(c.lock, c.holderOnNode);
    const int operations = CountOperations(c.arguments);
    ASSERT_GT(operations, 2) << c.what;
    const std::string whole = Lines(c.lines);
    for (int n = 1; n <= operations; ++n) {
      Lay(c.lock, c.holderOnNode);
      const std::string plan = std::to_string(n) + ":" + std::to_string(kInjected);
      const Outcome outcome = Run(c.arguments, {{"QLT_FAULT", plan}});
      const std::string what = std::string(c.what) + ", operation " + std::to_string(n);
      EXPECT_EQ(outcome.exitCode, kInjected) << what;
      const std::size_t failure = outcome.standardOutput.find("Runtime error");
      ASSERT_NE(failure, std::string::npos) << what << ": " << outcome.standardOutput;
      const std::string before = outcome.standardOutput.substr(0, failure);
      EXPECT_EQ(whole.compare(0, before.size(), before), 0)
          << what << ": " << outcome.standardOutput;
      EXPECT_TRUE(IsFailureLineAfter(outcome.standardOutput, before, kInjected))
          << what << outcome.standardOutput;
      // A removal line is written only once the holder's lock is gone, a
      // confirmation only once the caller's whole lock is on disk.
      if (before.find(" removed,") != std::string::npos) {
        EXPECT_TRUE(!board_.Exists(kLockFile) || board_.Read(kLockFile) != c.lock) << what;
      }
      if (before.find(" installed for user " + NameField(kCaller.name) + "\r\n") !=
          std::string::npos) {
        EXPECT_EQ(board_.Read(kLockFile), LockLine(kCaller)) << what;
      }
      // A run that failed before removing anything leaves the holder's lock.
      if (!c.lock.empty() && before.find(" removed,") == std::string::npos &&
          board_.Exists(kLockFile) && board_.Read(kLockFile) != LockLine(kCaller)) {
        EXPECT_EQ(board_.Read(kLockFile), c.lock) << what;
      }
    }
  }
}

}  // namespace
}  // namespace gatebar_test
