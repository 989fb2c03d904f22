// Every node number a host in use today runs: a board of 250 nodes, its node
// table 250 lines, and drop files laid out as today's hosts write them. For
// each node: the caller locks the free door, a rival on another node is
// refused while he is on, the rival takes the stale lock once he has gone,
// and UNLOCK frees the door.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gatebar/tests/board.h"

namespace gatebar_test {
namespace {

constexpr int kNodes = 250;
constexpr char kLockPath[] = "DOORS/QUIZ\\GATEBAR.LOK";

std::string NodeDirectory(int node) { return "node" + std::to_string(node); }

class NodesTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    board_.MakeDirectory("doors/quiz");
    std::string table;
    for (int node = 1; node <= kNodes; ++node) table += NodeDirectory(node) + "/\r\n";
    board_.Write("GATEBAR.CFG", table);
  }
  Outcome LockFrom(int node) const { return Run({"LOCK", "doors/quiz", NodeDirectory(node)}); }
};

TEST_F(NodesTest, EveryNodeLocksIsJudgedAndIsReplaced) {
  const DropLayout layouts[] = {DropLayout::k128, DropLayout::k144, DropLayout::k144NulFilled,
                                DropLayout::k151};
  int turn = 0;
  for (int node : {1, 2, 9, 10, 13, 26, 100, 250}) {
    const DropLayout layout = layouts[turn++ % 4];
    SCOPED_TRACE("node " + std::to_string(node));
    const int rival = node % kNodes + 1;
    const Caller caller{"CALLER " + std::to_string(node), static_cast<std::uint8_t>(node)};
    const Caller rivalCaller{"RIVAL " + std::to_string(rival), static_cast<std::uint8_t>(rival)};
    const std::string callerDrop = DropFile(caller, layout);
    const std::string rivalDrop = DropFile(rivalCaller, layout);
    board_.Write(NodeDirectory(node) + "/PCBOARD.SYS", callerDrop);
    board_.Write(NodeDirectory(rival) + "/PCBOARD.SYS", rivalDrop);
    // The name field as the host stores it, its filling included.
    const std::string callerLock = callerDrop.substr(84, 25) + static_cast<char>(node) + "\r\n";
    const std::string rivalLock = rivalDrop.substr(84, 25) + static_cast<char>(rival) + "\r\n";

    Outcome outcome = LockFrom(node);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.standardOutput;
    EXPECT_EQ(outcome.standardOutput,
              Lines({kBanner,
                     std::string(kLockPath) + " installed for user " + callerDrop.substr(84, 25)}));
    EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), callerLock);

    outcome = LockFrom(rival);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.standardOutput;
    EXPECT_EQ(outcome.standardOutput, Lines({kBanner}));
    EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), callerLock);

    board_.Write(NodeDirectory(node) + "/PCBOARD.SYS", DropFile(Caller{"NEXT CALLER", 1}, layout));
    outcome = LockFrom(rival);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.standardOutput;
    EXPECT_EQ(outcome.standardOutput,
              Lines({kBanner, std::string(kLockPath) + " removed, access is now available",
                     std::string(kLockPath) + " installed for user " + rivalDrop.substr(84, 25)}));
    EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), rivalLock);

    outcome = Run({"UNLOCK", "doors/quiz"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(board_.Exists("doors/quiz/GATEBAR.LOK"));
  }
}

}  // namespace
}  // namespace gatebar_test
