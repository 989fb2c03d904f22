// LOCK on a door that is already locked: the node table, the holder's node's
// drop file, and whether the caller is refused or takes a stale lock's place.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gatebar/tests/board.h"
#include "tests/support/sandbox.h"

namespace gatebar_test {
namespace {

const Caller kHolder{"JOHN SMITH", 3};
const Caller kCaller{"MARY O'BRIEN", 2};

// A node table of nine lines, node n at "NODEn\", with CR LF line ends.
std::string NineNodes() {
  std::string table;
  for (int n = 1; n <= 9; ++n) table += "NODE" + std::to_string(n) + "\\\r\n";
  return table;
}

// A board as the case lays it out: the node table, the lock, the holder's
// node's drop file and one in the current directory.
struct Layout {
  explicit Layout(const char* what) : what(what) {}
  Layout& Table(std::string bytes) {
    table = std::move(bytes);
    return *this;
  }
  Layout& Lock(std::string bytes) {
    lock = std::move(bytes);
    return *this;
  }
  Layout& HolderDropFile(std::optional<std::string> bytes) {
    holderDropFile = std::move(bytes);
    return *this;
  }
  Layout& CurrentDropFile(std::string bytes) {
    currentDropFile = std::move(bytes);
    return *this;
  }

  const char* what;
  std::string table = NineNodes();
  std::string lock = LockLine(kHolder);
  std::optional<std::string> holderDropFile = DropFile(kHolder);  // in node3/
  std::optional<std::string> currentDropFile;                     // in the board itself
};

class ContestLockTest : public BoardTest {
 protected:
  void Lay(const Layout& layout) const {
    board_.Write("GATEBAR.CFG", layout.table);
    board_.Write("doors/quiz/GATEBAR.LOK", layout.lock);
    board_.Remove("node3/PCBOARD.SYS");
    board_.Remove("PCBOARD.SYS");
    board_.MakeDirectory("node3");
    if (layout.holderDropFile) board_.Write("node3/PCBOARD.SYS", *layout.holderDropFile);
    if (layout.currentDropFile) board_.Write("PCBOARD.SYS", *layout.currentDropFile);
    PutCaller("node2", kCaller);
  }
  Outcome CallerLocks() const { return Run({"LOCK", "doors/quiz", "node2"}); }
};

constexpr char kLockPath[] = "DOORS/QUIZ\\GATEBAR.LOK";

std::string Removed() { return std::string(kLockPath) + " removed, access is now available"; }
std::string Installed(const Caller& caller) {
  return std::string(kLockPath) + " installed for user " + NameField(caller.name);
}

Caller HolderWithFields(std::uint16_t recordNumber, std::uint16_t minutesLeft) {
  Caller holder = kHolder;
  holder.recordNumber = recordNumber;
  holder.minutesLeft = minutesLeft;
  holder.joined[2] = 0x0D;
  return holder;
}

TEST_F(ContestLockTest, WhileTheHolderIsOnHisNodeTheCallerIsRefused) {
  std::string longTable;
  for (int n = 1; n <= 1000; ++n) {
    longTable += (n == 3 ? std::string("node3/") : std::string(40, 'x')) + "\r\n";
  }
  const Layout layouts[] = {
      Layout("the node's drop file names the holder"),
      Layout("binary fields with 13 and 26 in the holder's drop file")
          .HolderDropFile(DropFile(HolderWithFields(13, 26))),
      Layout("a node table line ending in a slash").Table("x/\r\ny/\r\nnode3/\r\n"),
      Layout("a node table line past 30 characters is read whole")
          .Table("\r\n\r\n./././././././././././././node3/\r\n"),
      Layout("node table lines ended by a carriage return alone").Table("x\\\ry\\\rNODE3\\\r"),
      Layout("node table lines ended by a line feed alone").Table("NODE1/\nNODE2/\nNODE3/\n"),
      Layout("a line feed after CR LF ends an empty line: node 2's")
          .Table("NODE1\\\r\n\nNODE3\\\r\n"),
      Layout("a thousand lines, the node's among the first thirty").Table(longTable),
      Layout("node 250, the 250th line of the table")
          .Table([] {
            std::string table;
            for (int n = 1; n <= 300; ++n)
              table += (n == 250 ? "node3/" : "x/") + std::string("\r\n");
            return table;
          }())
          .Lock(NameField("JOHN SMITH") + '\xfa' + "\r\n"),
      Layout("an empty line for the node: the drop file in the current directory")
          .Table("NODE1\\\r\nNODE2\\\r\n\r\n")
          .HolderDropFile(std::nullopt)
          .CurrentDropFile(DropFile(kHolder)),
      Layout("a lock line with bytes after the line end")
          .Lock(LockLine(kHolder) + "trailing bytes\r\n"),
  };
  for (const Layout& layout : layouts) {
    Lay(layout);
    const Outcome outcome = CallerLocks();
    EXPECT_EQ(outcome.exitCode, 1) << layout.what;
    EXPECT_EQ(outcome.standardOutput, Lines({kBanner})) << layout.what;
    EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), layout.lock) << layout.what;
  }
}

TEST_F(ContestLockTest, AnEmptyNodeTableLooksForNodeOneInTheCurrentDirectory) {
  const Caller holder{"JOHN SMITH", 1};
  Lay(Layout("empty")
          .Table("")
          .Lock(LockLine(holder))
          .HolderDropFile(std::nullopt)
          .CurrentDropFile(DropFile(holder)));
  const Outcome outcome = CallerLocks();
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.standardOutput, Lines({kBanner}));
}

TEST_F(ContestLockTest, AStaleLockIsReplacedByTheCaller) {
  Caller someoneElse{"PETER PAN", 3};
  Caller otherCase{"john smith", 3};
  auto locked = [](std::uint8_t node) {
    return NameField("JOHN SMITH") + static_cast<char>(node) + "\r\n";
  };
  std::string longTable;
  for (int n = 1; n <= 40; ++n)
    longTable += (n == 31 ? std::string("node3/") : std::string("x/")) + "\r\n";
  const Layout layouts[] = {
      Layout("another user on the holder's node").HolderDropFile(DropFile(someoneElse)),
      Layout("the holder's name in another case").HolderDropFile(DropFile(otherCase)),
      Layout("no drop file on the holder's node").HolderDropFile(std::nullopt),
      Layout("the holder's drop file ends inside the name")
          .HolderDropFile(DropFile(kHolder).substr(0, 100)),
      Layout("a node table line without the closing separator")
          .Table("NODE1\\\r\nNODE2\\\r\nNODE3\r\n"),
      Layout("a node beyond the table's lines, with a drop file here that would match")
          .Table("NODE1\\\r\nNODE2\\\r\n")
          .CurrentDropFile(DropFile(kHolder)),
      Layout("node 31 beyond a table of 30 lines")
          .Table(longTable.substr(0, 30 * 4))
          .Lock(locked(31))
          .HolderDropFile(DropFile(Caller{"JOHN SMITH", 31})),
      Layout("node byte 0").Lock(locked(0)).CurrentDropFile(DropFile(kHolder)),
      Layout("node byte 10").Lock(locked(10)),
      Layout("node byte 255").Lock(locked(255)),
      Layout("a lock without its node byte").Lock(NameField("JOHN SMITH") + "\r\n"),
      Layout("a lock with a short name").Lock("JOHN SMITH\x03\r\n"),
      Layout("an empty lock").Lock(""),
      Layout("a lock of binary bytes").Lock(std::string("\0\x03\xff\x1a\r", 5)),
      Layout("a lock longer than a line").Lock(std::string(5000, 'L')),
      Layout("a binary node table")
          .Table(std::string("\0\x1b\xff\\\n\x03", 6) + std::string(70, '\xfe')),
  };
  for (const Layout& layout : layouts) {
    Lay(layout);
    const Outcome outcome = CallerLocks();
    EXPECT_EQ(outcome.exitCode, 0) << layout.what;
    EXPECT_EQ(outcome.standardOutput, Lines({kBanner, Removed(), Installed(kCaller)}))
        << layout.what;
    EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(kCaller)) << layout.what;
  }
}

// Node table lines of 61 to 1,000 characters are read whole: the holder is
// found in the drop file of his node's own directory, not in one that a line
// cut short would name.
TEST_F(ContestLockTest, LongNodeTableLinesAreReadWhole) {
  const Caller holder{"JOHN SMITH", 2};
  const std::string otherDropFile = DropFile(Caller{"NEAR NAME", 2});
  for (std::size_t length : {61, 80, 200, 1000}) {
    SCOPED_TRACE(length);
    const std::string line = test_support::MakeLongName(board_.Path(), length - 1, "node2") + "/";
    PutCaller(line, holder);
    board_.Write("GATEBAR.CFG", "node1/\r\n" + line + "\r\n");
    board_.Write("doors/quiz/GATEBAR.LOK", LockLine(holder));
    PutCaller("node1", kCaller);
    std::vector<std::string> nearNames = test_support::CutsOf(line + "PCBOARD.SYS");
    for (std::size_t cut : {30, 60}) nearNames.push_back(line.substr(0, cut) + "PCBOARD.SYS");
    const std::vector<std::string> planted =
        test_support::PlantNearNames(board_.Path(), nearNames, otherDropFile);
    ASSERT_FALSE(planted.empty());

    // The holder is still on his node: the caller is refused.
    Outcome outcome = Run({"LOCK", "doors/quiz", "node1"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.standardOutput, Lines({kBanner}));
    EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(holder));

    // Someone else is on it now: the lock is stale and the caller takes it.
    PutCaller(line, Caller{"PETER PAN", 2});
    outcome = Run({"LOCK", "doors/quiz", "node1"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.standardOutput,
              Lines({kBanner, "DOORS/QUIZ\\GATEBAR.LOK removed, access is now available",
                     "DOORS/QUIZ\\GATEBAR.LOK installed for user " + NameField(kCaller.name)}));
    EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(kCaller));
    for (const std::string& name : planted) EXPECT_EQ(board_.Read(name), otherDropFile) << name;
  }
}

// A node table written with a Linux editor, line feeds alone: the holder is
// on node 2, so the table's second line must be found. The nodes on either
// side show the other answer, so a table read a line off judges wrongly.
TEST_F(ContestLockTest, ANodeTableWithLineFeedsAloneFindsTheHoldersNode) {
  const Caller holder{"JOHN SMITH", 2};
  const Caller someoneElse{"PETER PAN", 2};
  const Caller caller{"MARY O'BRIEN", 4};
  struct Case {
    const char* what;
    Caller onHoldersNode;
    Caller onTheNodesBeside;
    int exitCode;
    std::string output;
    std::string lock;
  } cases[] = {
      {"the holder still on his node", holder, someoneElse, 1, Lines({kBanner}), LockLine(holder)},
      {"another user on the holder's node", someoneElse, holder, 0,
       Lines({kBanner, Removed(), Installed(caller)}), LockLine(caller)},
  };
  for (const Case& c : cases) {
    board_.Write("GATEBAR.CFG", "NODE1/\nNODE2/\nNODE3/\nNODE4/\n");
    board_.Write("doors/quiz/GATEBAR.LOK", LockLine(holder));
    PutCaller("node1", c.onTheNodesBeside);
    PutCaller("node2", c.onHoldersNode);
    PutCaller("node3", c.onTheNodesBeside);
    PutCaller("node4", caller);
    const Outcome outcome = Run({"LOCK", "doors/quiz", "node4"});
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(outcome.standardOutput, c.output) << c.what;
    EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), c.lock) << c.what;
  }
}

TEST_F(ContestLockTest, ACallerWhoLocksAgainIsRefusedByHisOwnLock) {
  Lay(Layout("free door"));
  board_.Remove("doors/quiz/GATEBAR.LOK");
  EXPECT_EQ(CallerLocks().exitCode, 0);
  const Outcome again = CallerLocks();
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.standardOutput, Lines({kBanner}));
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(kCaller));
}

TEST_F(ContestLockTest, WithoutANodeTableTheLockStays) {
  Lay(Layout("no table"));
  board_.Remove("GATEBAR.CFG");
  const Outcome outcome = CallerLocks();
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_EQ(outcome.standardOutput,
            Lines({kBanner, "+++ GATEBAR.CFG is not in the current directory +++"}));
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(kHolder));
}

TEST_F(ContestLockTest, AStaleLockAndNoCallerDropFileLeaveTheDoorFree) {
  Lay(Layout("stale").HolderDropFile(std::nullopt));
  const Outcome outcome = Run({"LOCK", "doors/quiz", "node7"});
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.standardOutput,
            Lines({kBanner, Removed(), "+++ NODE7\\PCBOARD.SYS was not found +++"}));
  EXPECT_FALSE(board_.Exists("doors/quiz/GATEBAR.LOK"));
}

TEST_F(ContestLockTest, ALockThatCannotBeReadOrRemovedEndsInTheFailureStop) {
  // A read-only stale lock: LOCK cannot remove it, and UNLOCK neither; no
  // removal line is written and the lock stays.
  Lay(Layout("stale and read-only").HolderDropFile(std::nullopt));
  board_.SetMode("doors/quiz/GATEBAR.LOK", 0444);
  Outcome outcome = CallerLocks();
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_TRUE(IsFailureLineAfter(outcome.standardOutput, Lines({kBanner}), 5))
      << outcome.standardOutput;
  outcome = Run({"UNLOCK", "doors/quiz"});
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_TRUE(IsFailureLineAfter(outcome.standardOutput, Lines({kBanner}), 5))
      << outcome.standardOutput;
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(kHolder));
  // A lock path that is a directory: it stands, but cannot be read or removed.
  board_.SetMode("doors/quiz/GATEBAR.LOK", 0644);
  board_.Remove("doors/quiz/GATEBAR.LOK");
  board_.MakeDirectory("doors/quiz/GATEBAR.LOK");
  outcome = CallerLocks();
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_TRUE(IsFailureLineAfter(outcome.standardOutput, Lines({kBanner}), 5))
      << outcome.standardOutput;
  outcome = Run({"UNLOCK", "doors/quiz"});
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_TRUE(IsFailureLineAfter(outcome.standardOutput, Lines({kBanner}), 5))
      << outcome.standardOutput;
  EXPECT_TRUE(board_.Exists("doors/quiz/GATEBAR.LOK"));
}

}  // namespace
}  // namespace gatebar_test
