// Every node number a host in use today runs: a board of 250 nodes, its node
// table 250 lines, and drop files laid out as each of five hosts writes them.
// For each host and node: the caller locks the free door, a rival on another
// node is refused while he is on, the rival takes the stale lock once he has
// gone, and UNLOCK frees the door. Icy Board counts its nodes from 0 and is
// run with LOCK's /0, as its sysop runs it.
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
  Outcome LockFrom(int node, const std::vector<std::string>& option = {}) const {
    std::vector<std::string> arguments = {"LOCK", "doors/quiz", NodeDirectory(node)};
    arguments.insert(arguments.end(), option.begin(), option.end());
    return Run(arguments);
  }
};

// The lock a drop file gives: its name field as the host stores it, filling
// included, and its node byte as the host wrote it.
std::string LockOf(const std::string& drop) { return drop.substr(84, 25) + drop[111] + "\r\n"; }

TEST_F(NodesTest, EveryHostHoldsTheDoorAtEveryNode) {
  struct Host {
    const char* name;
    DropLayout layout;
    std::vector<std::string> option;  // LOCK's fourth argument
    std::vector<int> moreNodes;
  } hosts[] = {
      {"PCBoard 14/15", DropLayout::k128, {}, {}},
      {"Synchronet", DropLayout::k144, {}, {}},
      {"WWIV, its name filled with NULs", DropLayout::k144NulFilled, {}, {}},
      {"Renegade", DropLayout::k151, {}, {}},
      // Also the nodes whose bytes are 10, 13 and 26 on this host.
      {"Icy Board", DropLayout::k148FromZero, {"/0"}, {11, 14, 27}},
  };
  for (const Host& host : hosts) {
    std::vector<int> nodes = {1, 2, 9, 10, 13, 26, 100, 250};
    nodes.insert(nodes.end(), host.moreNodes.begin(), host.moreNodes.end());
    for (int node : nodes) {
      SCOPED_TRACE(std::string(host.name) + ", node " + std::to_string(node));
      const int rival = node % kNodes + 1;
      const Caller caller{"CALLER " + std::to_string(node), static_cast<std::uint8_t>(node)};
      const Caller rivalCaller{"RIVAL " + std::to_string(rival), static_cast<std::uint8_t>(rival)};
      const std::string callerDrop = DropFile(caller, host.layout);
      const std::string rivalDrop = DropFile(rivalCaller, host.layout);
      board_.Write(NodeDirectory(node) + "/PCBOARD.SYS", callerDrop);
      board_.Write(NodeDirectory(rival) + "/PCBOARD.SYS", rivalDrop);

      Outcome outcome = LockFrom(node, host.option);
      EXPECT_EQ(outcome.exitCode, 0) << outcome.standardOutput;
      EXPECT_EQ(outcome.standardOutput,
                Lines({kBanner, std::string(kLockPath) + " installed for user " +
                                    callerDrop.substr(84, 25)}));
      EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockOf(callerDrop));

      // The holder is still on his node: the rival is refused.
      outcome = LockFrom(rival, host.option);
      EXPECT_EQ(outcome.exitCode, 1) << outcome.standardOutput;
      EXPECT_EQ(outcome.standardOutput, Lines({kBanner}));
      EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockOf(callerDrop));

      // A new caller on the holder's node: the lock is stale.
      board_.Write(NodeDirectory(node) + "/PCBOARD.SYS",
                   DropFile(Caller{"NEXT CALLER", static_cast<std::uint8_t>(node)}, host.layout));
      outcome = LockFrom(rival, host.option);
      EXPECT_EQ(outcome.exitCode, 0) << outcome.standardOutput;
      EXPECT_EQ(
          outcome.standardOutput,
          Lines({kBanner, std::string(kLockPath) + " removed, access is now available",
                 std::string(kLockPath) + " installed for user " + rivalDrop.substr(84, 25)}));
      EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockOf(rivalDrop));

      outcome = Run({"UNLOCK", "doors/quiz"});
      EXPECT_EQ(outcome.exitCode, 0);
      EXPECT_FALSE(board_.Exists("doors/quiz/GATEBAR.LOK"));
    }
  }
}

// Which line of the table a lock's node byte names: its value, or with /0
// one more, up to the table's 255th line. The holder is on the line that the
// byte names counted from 0, someone else on the line it names counted from
// 1: a refusal shows the one reading, a stale lock the other.
TEST_F(NodesTest, SlashZeroAloneCountsTheNodesFromZero) {
  std::string table;
  for (int node = 1; node <= 300; ++node) table += NodeDirectory(node) + "/\r\n";
  board_.Write("GATEBAR.CFG", table);
  const Caller caller{"MARY O'BRIEN", 7};
  PutCaller(NodeDirectory(7), caller);
  const Caller holder{"JOHN SMITH", 0};
  struct Case {
    const char* what;
    std::vector<std::string> option;
    int byte;
    bool inUse;
  } cases[] = {
      {"no fourth argument", {}, 2, false},
      {"/0", {"/0"}, 2, true},
      {"no fourth argument, the byte 0", {}, 0, false},
      {"/0, the byte 0 of node 1", {"/0"}, 0, true},
      {"/0, the byte 254 of node 255", {"/0"}, 254, true},
      {"/0, the byte 255: past the table's 255 lines", {"/0"}, 255, false},
      {"/00", {"/00"}, 2, false},
      {"0", {"0"}, 2, false},
      {"/o, a letter", {"/o"}, 2, false},
      {"/0 as a fifth argument", {"X", "/0"}, 2, false},
      {"/0 and a fifth argument", {"/0", "X"}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.byte > 0) PutCaller(NodeDirectory(c.byte), Caller{"PETER PAN", 1});
    PutCaller(NodeDirectory(c.byte + 1), holder);
    const std::string lock = NameField(holder.name) + static_cast<char>(c.byte) + "\r\n";
    board_.Write("doors/quiz/GATEBAR.LOK", lock);
    const Outcome outcome = LockFrom(7, c.option);
    if (c.inUse) {
      EXPECT_EQ(outcome.exitCode, 1) << outcome.standardOutput;
      EXPECT_EQ(outcome.standardOutput, Lines({kBanner}));
      EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), lock);
    } else {
      EXPECT_EQ(outcome.exitCode, 0) << outcome.standardOutput;
      EXPECT_EQ(outcome.standardOutput,
                Lines({kBanner, std::string(kLockPath) + " removed, access is now available",
                       std::string(kLockPath) + " installed for user " + NameField(caller.name)}));
      EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(caller));
    }
  }
  // UNLOCK takes no notice of it.
  const Outcome outcome = Run({"UNLOCK", "doors/quiz", NodeDirectory(7), "/0"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.standardOutput,
            Lines({kBanner, std::string(kLockPath) + " removed, access is now available"}));
}

}  // namespace
}  // namespace gatebar_test
