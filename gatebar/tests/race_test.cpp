// Runs on several nodes that meet on one door at the same instant: a free door
// goes to exactly one caller, a stale lock is replaced exactly once, no run
// reads a lock that is still being written, and no run waits without bound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gatebar/tests/board.h"

namespace gatebar_test {
namespace {

// A hundred racers a round; fewer where every run is slow (under valgrind),
// as QLT_RACERS says.
const int kRacers = [] {
  const char* racers = std::getenv("QLT_RACERS");
  return racers != nullptr && std::atoi(racers) > 1 ? std::atoi(racers) : 100;
}();
constexpr int kRounds = 10;

constexpr char kLockPath[] = "DOORS/QUIZ\\GATEBAR.LOK";

// Node n's caller; node n is line n of the node table.
Caller CallerOn(int node) {
  return Caller{"CALLER ON NODE " + std::to_string(node), static_cast<std::uint8_t>(node)};
}

class RaceTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    board_.MakeDirectory("doors/quiz");
    std::string table;
    for (int node = 1; node <= 9; ++node) {
      table += "NODE" + std::to_string(node) + "\\\r\n";
      PutCaller("node" + std::to_string(node), CallerOn(node));
    }
    board_.Write("GATEBAR.CFG", table);
  }

  // Lines up `kRacers` LOCKs from nodes 1 to `nodes` in turn and lets them go at once.
  std::vector<Outcome> RaceLocks(int nodes) const {
    test_support::StartingLine line;
    for (int i = 0; i < kRacers; ++i) {
      line.Add(Gatebar({"LOCK", "doors/quiz", "node" + std::to_string(NodeOfRacer(i, nodes))}));
    }
    line.Go();
    return line.Finish();
  }
  static int NodeOfRacer(int racer, int nodes) { return racer % nodes + 1; }
};

std::string Installed(const Caller& caller) {
  return std::string(kLockPath) + " installed for user " + NameField(caller.name);
}
std::string Removed() { return std::string(kLockPath) + " removed, access is now available"; }

TEST_F(RaceTest, OfLocksOnAFreeDoorAtTheSameInstantExactlyOneGetsIt) {
  for (int round = 0; round < kRounds; ++round) {
    board_.Remove("doors/quiz/GATEBAR.LOK");
    const std::vector<Outcome> outcomes = RaceLocks(9);
    int winners = 0;
    for (int i = 0; i < kRacers; ++i) {
      const Caller caller = CallerOn(NodeOfRacer(i, 9));
      if (outcomes[i].exitCode == 0) {
        ++winners;
        EXPECT_EQ(outcomes[i].standardOutput, Lines({kBanner, Installed(caller)})) << round;
        EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(caller)) << round;
      } else {
        EXPECT_EQ(outcomes[i].exitCode, 1) << round << " " << outcomes[i].standardOutput;
        EXPECT_EQ(outcomes[i].standardOutput, Lines({kBanner})) << round;
      }
    }
    ASSERT_EQ(winners, 1) << "round " << round;
  }
}

TEST_F(RaceTest, AStaleLockJudgedByManyAtOnceIsReplacedExactlyOnce) {
  struct Case {
    const char* what;
    Caller holder;  // names a node whose drop file shows someone else, or none
    int racingNodes;
  } cases[] = {
      {"another user on the holder's node", Caller{"LONG GONE", 5}, 9},
      {"no drop file on the holder's node", Caller{"LONG GONE", 9}, 8},
  };
  for (const Case& c : cases) {
    board_.Remove("node9/PCBOARD.SYS");
    if (c.racingNodes == 9) PutCaller("node9", CallerOn(9));
    for (int round = 0; round < kRounds; ++round) {
      board_.Write("doors/quiz/GATEBAR.LOK", LockLine(c.holder));
      const std::vector<Outcome> outcomes = RaceLocks(c.racingNodes);
      int winners = 0;
      for (int i = 0; i < kRacers; ++i) {
        const Caller caller = CallerOn(NodeOfRacer(i, c.racingNodes));
        if (outcomes[i].exitCode == 0) {
          ++winners;
          EXPECT_EQ(outcomes[i].standardOutput, Lines({kBanner, Removed(), Installed(caller)}))
              << c.what;
          EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(caller)) << c.what;
        } else {
          // The others find the winner's lock, with the winner on his node.
          EXPECT_EQ(outcomes[i].exitCode, 1) << c.what << " " << outcomes[i].standardOutput;
          EXPECT_EQ(outcomes[i].standardOutput, Lines({kBanner})) << c.what;
        }
      }
      ASSERT_EQ(winners, 1) << c.what << ", round " << round;
    }
  }
}

TEST_F(RaceTest, LocksAndUnlocksMixedNeverMeetAHalfDoneStep) {
  // Without turns, a run could find the lock by the probe and then miss it
  // when reading or deleting it (a failure stop with 2), or find a lock that
  // is still empty. Every run here ends with 0 or 1, and the door ends free
  // or held by one whole lock.
  for (int round = 0; round < kRounds; ++round) {
    board_.Write("doors/quiz/GATEBAR.LOK", LockLine(Caller{"LONG GONE", 5}));
    test_support::StartingLine line;
    for (int i = 0; i < kRacers; ++i) {
      if (i % 2 == 0) {
        line.Add(Gatebar({"LOCK", "doors/quiz", "node" + std::to_string(i / 2 % 9 + 1)}));
      } else {
        line.Add(Gatebar({"UNLOCK", "doors/quiz"}));
      }
    }
    line.Go();
    for (const Outcome& outcome : line.Finish()) {
      EXPECT_TRUE(outcome.exitCode == 0 || outcome.exitCode == 1) << outcome.standardOutput;
      EXPECT_EQ(outcome.standardOutput.find("Runtime error"), std::string::npos)
          << outcome.standardOutput;
    }
    if (board_.Exists("doors/quiz/GATEBAR.LOK")) {
      const std::string lock = board_.Read("doors/quiz/GATEBAR.LOK");
      bool whole = false;
      for (int node = 1; node <= 9; ++node) whole = whole || lock == LockLine(CallerOn(node));
      EXPECT_TRUE(whole) << lock;
    }
  }
}

TEST_F(RaceTest, NoRunReadsALockWhileItIsBeingWritten) {
  // Node 1's run holds the door's turn and has written half of its lock; node
  // 2's run comes in meanwhile. It must judge the whole lock, not the half.
  board_.Write("doors/quiz/GATEBAR.LOK", LockLine(CallerOn(1)).substr(0, 10));
  test_support::StartingLine line;
  {
    TurnHold turn(board_.PathOf("doors/quiz"));
    line.Add(Gatebar({"LOCK", "doors/quiz", "node2"}));
    line.Go();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    board_.Write("doors/quiz/GATEBAR.LOK", LockLine(CallerOn(1)));
  }
  const std::vector<Outcome> outcomes = line.Finish();
  EXPECT_EQ(outcomes[0].exitCode, 1) << outcomes[0].standardOutput;
  EXPECT_EQ(outcomes[0].standardOutput, Lines({kBanner}));
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(CallerOn(1)));
}

TEST_F(RaceTest, ARunWaitsForItsTurnAtMostFiveSeconds) {
  // A run that never lets go of the door (stuck on a dead network drive, say):
  // a LOCK then ends as on a door in use, an UNLOCK by the lock-violation
  // failure stop, and neither touches the lock.
  board_.MakeDirectory("doors/chess");
  board_.Write("doors/quiz/GATEBAR.LOK", LockLine(CallerOn(1)));
  const auto start = std::chrono::steady_clock::now();
  std::vector<Outcome> outcomes;
  {
    TurnHold quiz(board_.PathOf("doors/quiz"));
    TurnHold chess(board_.PathOf("doors/chess"));
    test_support::StartingLine line;
    line.Add(Gatebar({"LOCK", "doors/quiz", "node2"}));
    line.Add(Gatebar({"UNLOCK", "doors/quiz"}));
    line.Add(Gatebar({"LOCK", "doors/chess", "node2"}));
    line.Go();
    outcomes = line.Finish();
  }
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(outcomes[0].exitCode, 1);
  EXPECT_EQ(outcomes[0].standardOutput, Lines({kBanner}));
  EXPECT_EQ(outcomes[1].exitCode, 33);
  EXPECT_TRUE(IsFailureLineAfter(outcomes[1].standardOutput, Lines({kBanner}), 33))
      << outcomes[1].standardOutput;
  EXPECT_EQ(outcomes[2].exitCode, 1);
  EXPECT_EQ(outcomes[2].standardOutput, Lines({kBanner}));
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(CallerOn(1)));
  EXPECT_FALSE(board_.Exists("doors/chess/GATEBAR.LOK"));
  EXPECT_GE(waited.count(), 5000);
  EXPECT_LT(waited.count(), 15000);
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK").size(), 28u);
}

TEST_F(RaceTest, AStoppedRunsTurnIsTakenOverAfterItsLease) {
  // A run on another machine stopped while it held the door's turn (its
  // token stays as it was, and no process of this machine can be asked): a
  // LOCK waits out the lease, then takes the turn and judges the door, and
  // nothing of the stopped run is left.
  board_.Write("doors/quiz/GATEBAR.LOK", LockLine(CallerOn(1)));
  PutCaller("node1", Caller{"SOMEONE ELSE", 1});
  TurnHold stopped(board_.PathOf("doors/quiz"), false);
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = Run({"LOCK", "doors/quiz", "node2"});
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.standardOutput;
  EXPECT_EQ(outcome.standardOutput, Lines({kBanner, Removed(), Installed(CallerOn(2))}));
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(CallerOn(2)));
  EXPECT_GE(waited.count(), 4000);
  EXPECT_FALSE(board_.Exists("doors/quiz/GATEBAR.TRN"));
}

TEST_F(RaceTest, ARunStoppedPastItsLeaseWhileItWritesItsLockIsTurnedAway) {
  // A run on node 1 stops for longer than the lease just after it made the
  // file it writes its lock under. A LOCK on node 2 takes the turn over,
  // clears that file as a dead run's leftover and locks the door. The
  // stopped run, going on, finds its file gone: it is turned away as from a
  // door in use, never ended by "file not found", and the door keeps node
  // 2's lock. strace holds the run at the exit of the create, so only a
  // program of this machine, started by its own name, can be held so.
  if (const char* launcher = std::getenv("QLT_LAUNCHER"); launcher != nullptr && *launcher) {
    GTEST_SKIP() << "SKIPPED: a launched program's calls are its launcher's";
  }
  const std::string strace = "/usr/bin/strace";
  ASSERT_EQ(access(strace.c_str(), X_OK), 0) << "strace is not installed (./check installs it)";
  // LeakSanitizer cannot work in a traced run: off in both traced runs.
  const char* options = std::getenv("ASAN_OPTIONS");
  const Environment noLeakChecks = {
      {"ASAN_OPTIONS", (options != nullptr && *options != '\0' ? std::string(options) + ":" : "") +
                           "detect_leaks=0"}};
  const auto traced = [&](const std::vector<std::string>& tracing) {
    test_support::PlainRun run = Gatebar({"LOCK", "doors/quiz", "node1"});
    run.environment.insert(run.environment.end(), noLeakChecks.begin(), noLeakChecks.end());
    std::vector<std::string> arguments = tracing;
    arguments.push_back(run.program);
    run.arguments.insert(run.arguments.begin(), arguments.begin(), arguments.end());
    run.program = strace;
    return run;
  };
  // Which of the run's opens makes its file, from a run of its own.
  const std::string log = board_.PathOf("opens.log");
  ASSERT_EQ(
      test_support::RunWithoutTerminal(traced({"-qq", "-e", "trace=openat", "-o", log})).exitCode,
      0);
  int create = 0;
  int opens = 0;
  std::ifstream lines(log);
  for (std::string line; std::getline(lines, line) && create == 0;) {
    ++opens;
    if (line.find(".NEW\"") != std::string::npos) create = opens;
  }
  ASSERT_GT(create, 0) << log;
  board_.Remove("opens.log");
  board_.Remove("doors/quiz/GATEBAR.LOK");

  test_support::StartedRun stopped = test_support::StartWithoutTerminal(
      traced({"-qq", "-o", "/dev/null", "-e", "trace=openat", "-e",
              "inject=openat:delay_exit=8000000:when=" + std::to_string(create)}));
  // The other run starts once the stopped one holds the turn and has made
  // its file; it waits out the lease.
  for (int i = 0; i < 2000 && board_.Names("doors/quiz").size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(board_.Names("doors/quiz").size(), 2u);
  const Outcome other = Run({"LOCK", "doors/quiz", "node2"});
  EXPECT_EQ(other.exitCode, 0) << other.standardOutput;
  EXPECT_EQ(other.standardOutput, Lines({kBanner, Installed(CallerOn(2))}));
  const Outcome late = test_support::FinishRun(stopped);
  EXPECT_EQ(late.exitCode, 1) << late.standardOutput;
  EXPECT_EQ(late.standardOutput, Lines({kBanner}));
  EXPECT_EQ(board_.Names("doors/quiz"), std::vector<std::string>{"GATEBAR.LOK"});
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(CallerOn(2)));
}

// Runs as another Unix user (nobody), through setpriv; without root the test
// is skipped, as only root may start a run as another user.
class OtherUserTest : public RaceTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: needs root to run gatebar as another user";
    RaceTest::SetUp();
    board_.SetMode("", 0755);
    board_.SetMode("doors", 0755);
    for (int node = 1; node <= 9; ++node) {
      board_.SetMode("node" + std::to_string(node), 0755);
      board_.SetMode("node" + std::to_string(node) + "/PCBOARD.SYS", 0644);
    }
    board_.SetMode("GATEBAR.CFG", 0644);
  }
  Outcome RunAs(int user, const std::vector<std::string>& command, const std::string& umask) const {
    std::vector<std::string> arguments = {"-c",
                                          "umask " + umask + " && exec \"$@\"",
                                          "sh",
                                          "/usr/bin/setpriv",
                                          "--reuid=" + std::to_string(user),
                                          "--regid=" + std::to_string(user),
                                          "--clear-groups"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return RunProgram("/bin/sh", arguments);
  }
  Outcome GatebarAs(int user, std::vector<std::string> arguments,
                    const std::string& umask = "022") const {
    arguments.insert(arguments.begin(), GATEBAR_PATH);
    return RunAs(user, arguments, umask);
  }
};

// A run that may not write the door's directory cannot take the door's turn:
// rather than go on unguarded, LOCK and UNLOCK end by the failure stop with
// "access denied", the door as it was.
TEST_F(OtherUserTest, ADoorTheRunMayNotWriteIsRefusedBeforeAnyFileIsTouched) {
  board_.SetMode("doors/quiz", 0555);
  Outcome free = GatebarAs(65534, {"LOCK", "doors/quiz", "node1"});
  EXPECT_EQ(free.exitCode, 5) << free.standardOutput << free.standardError;
  EXPECT_TRUE(IsFailureLineAfter(free.standardOutput, Lines({kBanner}), 5)) << free.standardOutput;
  board_.SetMode("doors/quiz", 0755);
  EXPECT_FALSE(board_.Exists("doors/quiz/GATEBAR.LOK"));
  board_.Write("doors/quiz/GATEBAR.LOK", LockLine(CallerOn(1)));
  board_.SetMode("doors/quiz/GATEBAR.LOK", 0666);
  board_.SetMode("doors/quiz", 0555);
  for (const auto& arguments :
       {std::vector<std::string>{"LOCK", "doors/quiz", "node2"}, {"UNLOCK", "doors/quiz"}}) {
    Outcome held = GatebarAs(65534, arguments);
    EXPECT_EQ(held.exitCode, 5) << arguments[0] << held.standardOutput << held.standardError;
    EXPECT_TRUE(IsFailureLineAfter(held.standardOutput, Lines({kBanner}), 5))
        << arguments[0] << held.standardOutput;
  }
  board_.SetMode("doors/quiz", 0755);
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(CallerOn(1)));
}

// Whatever stands at the turn's name from before (a turn file made by hand or
// by an earlier release, open to everyone), a user who may only read the door
// cannot hold the door's turn: his lock on that file holds nothing up.
TEST_F(OtherUserTest, AUserWhoMayOnlyReadTheDoorCannotHoldItsTurn) {
  board_.Write("doors/quiz/GATEBAR.TRN", "");
  board_.SetMode("doors/quiz/GATEBAR.TRN", 0666);
  test_support::StartingLine holder;
  // One process, which keeps the lock until it is killed: the shell takes it
  // on a descriptor of its own and then becomes the sleep.
  test_support::PlainRun hold =
      Gatebar({"-c", "exec \"$@\"", "sh", "/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
               "--clear-groups", "/bin/sh", "-c",
               "exec 9<doors/quiz/GATEBAR.TRN && flock -x 9 && exec sleep 8"});
  hold.program = "/bin/sh";
  holder.Add(hold);
  holder.Go();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  const Outcome lock = Run({"LOCK", "doors/quiz", "node1"});
  const Outcome unlock = Run({"UNLOCK", "doors/quiz"});
  const auto waited = std::chrono::steady_clock::now() - start;
  holder.Signal(0, SIGKILL);
  holder.Finish();
  EXPECT_EQ(lock.exitCode, 0) << lock.standardOutput;
  EXPECT_EQ(unlock.exitCode, 0) << unlock.standardOutput;
  // Both well within one wait for a turn.
  EXPECT_LT(waited, std::chrono::milliseconds(4500));
  EXPECT_EQ(test_support::AllNamesUnder(board_.PathOf("doors/quiz")), std::vector<std::string>{});
}

// The sysop clears a door as root on a board that the node's user owns:
// nothing of root's is left that the node's user could not take or remove,
// and his runs go on as before.
TEST_F(OtherUserTest, ARootRunLeavesTheDoorToTheBoardsUsers) {
  ASSERT_EQ(chown(board_.PathOf("doors/quiz").c_str(), 1001, 1001), 0);
  board_.SetMode("doors/quiz", 0755);
  EXPECT_EQ(GatebarAs(1001, {"LOCK", "doors/quiz", "node1"}).exitCode, 0);
  const Outcome cleared = Run({"UNLOCK", "doors/quiz"});
  EXPECT_EQ(cleared.standardOutput, Lines({kBanner, Removed()}));
  EXPECT_EQ(test_support::AllNamesUnder(board_.PathOf("doors/quiz")), std::vector<std::string>{});
  const Outcome lock = GatebarAs(1001, {"LOCK", "doors/quiz", "node2"});
  EXPECT_EQ(lock.exitCode, 0) << lock.standardOutput;
  EXPECT_EQ(lock.standardOutput, Lines({kBanner, Installed(CallerOn(2))}));
  // Root's runs killed where they leave the most: as one moves its own
  // directory with its token to the turn's name, and as one that holds the
  // turn removes the lock. What they left is the board's, and the node's user
  // clears it and goes on at once.
  for (const char* call : {"renameat2", "unlink"}) {
    Run({"LOCK", "doors/quiz", "node3"});
    const Outcome killed =
        RunProgram("/usr/bin/strace", {"-qq", "-o", "/dev/null", "-e",
                                       std::string("inject=") + call + ":signal=SIGKILL:when=1",
                                       GATEBAR_PATH, "UNLOCK", "doors/quiz"});
    EXPECT_NE(killed.exitCode, 0) << call;
    EXPECT_FALSE(test_support::AllNamesUnder(board_.PathOf("doors/quiz")).empty()) << call;
    const auto start = std::chrono::steady_clock::now();
    const Outcome unlock = GatebarAs(1001, {"UNLOCK", "doors/quiz"});
    EXPECT_EQ(unlock.exitCode, 0) << call << unlock.standardOutput;
    const Outcome again = GatebarAs(1001, {"LOCK", "doors/quiz", "node2"});
    EXPECT_EQ(again.exitCode, 0) << call << again.standardOutput;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000)) << call;
    EXPECT_EQ(test_support::AllNamesUnder(board_.PathOf("doors/quiz")),
              std::vector<std::string>{"GATEBAR.LOK"})
        << call;
  }
}

// Anything but a plain file at the turn's name is no turn: every run ends
// with 5, and the door is as it was.
TEST_F(RaceTest, ASocketAtTheTurnsNameEndsEveryRunWithFive) {
  board_.Write("doors/quiz/GATEBAR.LOK", LockLine(CallerOn(1)));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = board_.PathOf("doors/quiz/GATEBAR.TRN");
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  close(fd);
  ASSERT_EQ(bound, 0);
  for (const auto& arguments :
       {std::vector<std::string>{"LOCK", "doors/quiz", "node2"}, {"UNLOCK", "doors/quiz"}}) {
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exitCode, 5) << arguments[0];
    EXPECT_TRUE(IsFailureLineAfter(outcome.standardOutput, Lines({kBanner}), 5))
        << arguments[0] << outcome.standardOutput;
  }
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(CallerOn(1)));
}

// Runs killed at any moment leave what they made under names of their own;
// the next run clears it, and a killed run never holds the door up.
TEST_F(RaceTest, WhatKilledRunsLeaveIsClearedByTheNextRun) {
  board_.Write("doors/quiz/GB0LD0K1.OLD", LockLine(CallerOn(5)));
  board_.Write("doors/quiz/GBN3WL0K.NEW", LockLine(CallerOn(6)));
  for (int run = 0; run < 60; ++run) {
    test_support::StartingLine line;
    line.Add(Gatebar(run % 2 == 0 ? std::vector<std::string>{"LOCK", "doors/quiz", "node1"}
                                  : std::vector<std::string>{"UNLOCK", "doors/quiz"}));
    line.Go();
    std::this_thread::sleep_for(std::chrono::microseconds(300 * (run % 10)));
    line.Signal(0, SIGKILL);
    line.Finish();
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({"UNLOCK", "doors/quiz"}).exitCode, 0);
  const Outcome lock = Run({"LOCK", "doors/quiz", "node2"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
  EXPECT_EQ(lock.standardOutput, Lines({kBanner, Installed(CallerOn(2))}));
  EXPECT_EQ(test_support::AllNamesUnder(board_.PathOf("doors/quiz")),
            std::vector<std::string>{"GATEBAR.LOK"});
}

// Nodes run as different users that share the door's directory through its
// group, each with umask 077: the lock gets the directory's read and write
// bits, so another node's user judges it, and replaces it when it is stale.
TEST_F(OtherUserTest, AnotherUsersNodeJudgesAndReplacesAStaleLock) {
  board_.SetMode("doors/quiz", 0777);
  Outcome first = GatebarAs(1001, {"LOCK", "doors/quiz", "node1"}, "077");
  ASSERT_EQ(first.exitCode, 0) << first.standardOutput;
  EXPECT_EQ(board_.Mode("doors/quiz/GATEBAR.LOK"), 0666u);
  // Node 1's caller is still on: refused.
  Outcome second = GatebarAs(1002, {"LOCK", "doors/quiz", "node2"}, "077");
  EXPECT_EQ(second.exitCode, 1) << second.standardOutput;
  // Node 1 has another caller now: the lock is stale and node 2 takes it.
  PutCaller("node1", Caller{"SOMEONE ELSE", 1});
  board_.SetMode("node1/PCBOARD.SYS", 0644);
  second = GatebarAs(1002, {"LOCK", "doors/quiz", "node2"}, "077");
  EXPECT_EQ(second.exitCode, 0) << second.standardOutput;
  EXPECT_EQ(second.standardOutput, Lines({kBanner, Removed(), Installed(CallerOn(2))}));
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(CallerOn(2)));
}

TEST_F(RaceTest, TheBreakKeyEndsAWaitAtOnce) {
  board_.Write("doors/quiz/GATEBAR.LOK", LockLine(CallerOn(1)));
  TurnHold turn(board_.PathOf("doors/quiz"));
  test_support::StartingLine line;
  line.Add(Gatebar({"LOCK", "doors/quiz", "node2"}));
  line.Go();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  line.Signal(0, SIGINT);
  const std::vector<Outcome> outcomes = line.Finish();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(outcomes[0].exitCode, 255);
  EXPECT_EQ(outcomes[0].standardOutput, Lines({kBanner}));
  EXPECT_LT(waited.count(), 2000);
  EXPECT_EQ(board_.Read("doors/quiz/GATEBAR.LOK"), LockLine(CallerOn(1)));
}

}  // namespace
}  // namespace gatebar_test
