// Nodes on several machines: the board's directory on a file server, which
// each "machine" sees through a mount of its own. The rig serves the board by
// each kind of network file system it has (tests/support/shared_mounts.h):
// bindfs, which carries no locks to the directory beneath, and bindfs that
// does; sshfs over SFTP; a Samba share through smbnetfs. On every kind, on a
// free door and on a stale one, exactly one caller gets the door:
//
// - one caller is held at the entry of each of his system calls in turn (every
//   call his run makes, counted by a first run alone under strace) while a
//   caller on the other machine runs his whole LOCK: he goes on once that run
//   has ended, or after 150 ms should it wait for him;
// - eight callers split over the two machines start at the same instant,
//   round after round.
//
// The one who gets the door sees the banner and his lock's lines, every other
// caller only the banner (exit code 1); the door ends with the winner's lock,
// whole, and nothing else in its directory.
//
// Needs FUSE; where it is missing the tests say SKIPPED. Everything else
// (bindfs, sshfs, sftp-server, Samba, smbnetfs, strace) ./check installs, and a
// kind that cannot be set up fails its test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gatebar/tests/board.h"
#include "tests/support/shared_mounts.h"

namespace gatebar_test {
namespace {

using test_support::MountKind;
using test_support::SharedMounts;

constexpr int kRacers = 8;
// DOS's general failure: the number an I/O error of the host ends a run with.
constexpr int kChangingEntry = 162;
constexpr int kRounds = 50;
// How long the held caller waits at his call, at most, for the other's run
// to end: a run that waits for the held one's turn on the door goes on after
// this long.
constexpr int kHoldMs = 150;
// The most wrong rounds a failing test lists; it counts the rest.
constexpr std::size_t kListed = 12;
// A test that has already gone wrong stops after this long: a door lock that
// is wrong may make each run wait out its turn, and the rounds left would only
// say the same, slowly.
constexpr auto kWrongTestLimit = std::chrono::seconds(60);

// A run's output or a lock on one line: each line end shown as "|", any
// other control byte (a node byte) as \xNN.
std::string OneLine(const std::string& text) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      line += '|';
      ++i;
    } else if (byte < 0x20) {
      const char digits[] = "0123456789ABCDEF";
      line += std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
    } else {
      line += text[i];
    }
  }
  return line;
}

Caller CallerOn(int node) {
  return Caller{"CALLER ON NODE " + std::to_string(node), static_cast<std::uint8_t>(node)};
}

// A stale lock: it names a holder on node 9, where someone else is now.
const Caller kLongGone{"LONG GONE", 9};
const Caller kNowOnNode9{"SOMEONE ELSE", 9};

// A door of the board on one kind of mounts, free or stale.
struct SharedDoor {
  MountKind kind;
  bool stale;
};

std::string DoorName(const ::testing::TestParamInfo<SharedDoor>& info) {
  return std::string(test_support::MountKindName(info.param.kind)) +
         (info.param.stale ? "StaleDoor" : "FreeDoor");
}

void PrintTo(const SharedDoor& door, std::ostream* out) {
  *out << test_support::MountKindName(door.kind) << (door.stale ? ", stale door" : ", free door");
}

std::vector<SharedDoor> EveryDoor() {
  std::vector<SharedDoor> doors;
  for (MountKind kind : test_support::kMountKinds) {
    doors.push_back({kind, false});
    doors.push_back({kind, true});
  }
  return doors;
}

// What a round of runs left: how many got the door, and what else was wrong.
struct Verdict {
  int admitted = 0;
  int ioErrors = 0;
  bool wrongLines = false;
  bool wrongLock = false;
  bool leftOver = false;
  std::string said;

  bool Right() const { return admitted == 1 && !wrongLines && !wrongLock && !leftOver; }
};

// The rounds that went wrong, counted by what was wrong, and the first few of
// them listed: those where a caller got the wrong answer before those where
// only something was left in the door.
class WrongRounds {
 public:
  void Add(const std::string& round, const Verdict& verdict) {
    ++judged_;
    if (verdict.Right()) return;
    const bool onlyLeftOver = verdict.admitted == 1 && !verdict.wrongLines && !verdict.wrongLock;
    std::vector<std::string>& listed = onlyLeftOver ? leftOverOnly_ : answeredWrong_;
    if (listed.size() < kListed) listed.push_back(round + "\n    " + verdict.said + "\n");
    ++rounds_;
    ++byAdmitted_[verdict.admitted];
    lines_ += verdict.wrongLines ? 1 : 0;
    locks_ += verdict.wrongLock ? 1 : 0;
    leftOvers_ += verdict.leftOver ? 1 : 0;
  }
  bool None() const { return rounds_ == 0; }
  // Whether the test has gone wrong and taken its time.
  bool Enough() const {
    return rounds_ > 0 && std::chrono::steady_clock::now() - start_ > kWrongTestLimit;
  }
  std::string Shown(int of) const {
    std::string shown = std::to_string(rounds_) + " of " + std::to_string(judged_) + " wrong (";
    for (const auto& [admitted, rounds] : byAdmitted_) {
      shown += std::to_string(rounds) + " with " + std::to_string(admitted) + " admitted, ";
    }
    shown += std::to_string(lines_) + " with a caller's wrong lines or exit code, " +
             std::to_string(locks_) + " with a wrong lock, " + std::to_string(leftOvers_) +
             " with more than the lock left in the door):\n";
    std::size_t listed = 0;
    for (const std::vector<std::string>* rounds : {&answeredWrong_, &leftOverOnly_}) {
      for (const std::string& round : *rounds) {
        if (listed++ < kListed) shown += round;
      }
    }
    if (rounds_ > kListed) shown += "... and " + std::to_string(rounds_ - kListed) + " more\n";
    if (judged_ < of) {
      shown +=
          "stopped there, after " + std::to_string(judged_) + " of " + std::to_string(of) + "\n";
    }
    return shown;
  }

 private:
  std::size_t rounds_ = 0;
  std::map<int, int> byAdmitted_;
  int lines_ = 0;
  int locks_ = 0;
  int leftOvers_ = 0;
  std::vector<std::string> answeredWrong_;
  std::vector<std::string> leftOverOnly_;
  int judged_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class NetworkRaceTest : public BoardTest, public ::testing::WithParamInterface<SharedDoor> {
 protected:
  void SetUp() override {
    const std::string noFuse = SharedMounts::WhyNoFuse();
    if (!noFuse.empty()) GTEST_SKIP() << "SKIPPED: FUSE is missing: " << noFuse;
    // The board itself, shared by both machines.
    std::string table;
    for (int node = 1; node <= 8; ++node) {
      table += "NODE" + std::to_string(node) + "/\r\n";
      PutCaller("shared/node" + std::to_string(node), CallerOn(node));
    }
    table += "NODE9/\r\n";
    PutCaller("shared/node9", kNowOnNode9);
    board_.Write("shared/GATEBAR.CFG", table);
    mounts_ = std::make_unique<SharedMounts>(GetParam().kind, board_.PathOf("shared"),
                                             board_.PathOf("rig"));
    ASSERT_TRUE(mounts_->Mounted()) << mounts_->Why();
  }

  void TearDown() override { mounts_.reset(); }

  // Each round has a door of its own, new to both machines, with nothing in
  // its directory but, at a stale door, the stale lock; the last round's door
  // goes. Laid beneath the mounts, as on the file server's own disk: on a
  // door used before, a machine would still take for there, for up to a
  // second, what the test took away between the rounds (FUSE keeps a name
  // it has looked up that long, as a client of any network file system keeps
  // it for a while).
  void LayDoor() {
    if (door_ > 0) std::filesystem::remove_all(board_.PathOf("shared/" + Door()));
    ++door_;
    board_.MakeDirectory("shared/" + Door());
    if (GetParam().stale) board_.Write("shared/" + Door() + "/GATEBAR.LOK", LockLine(kLongGone));
  }

  // This round's door as LOCK names it ("doors/q0001"), and its lock as the
  // lines of LOCK show it.
  std::string Door() const { return "doors/q" + std::to_string(10000 + door_).substr(1); }
  std::string LockPath() const {
    std::string path = Door() + "\\GATEBAR.LOK";
    for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return path;
  }

  // The caller on `node` runs LOCK on the machine of mount 0 or 1.
  test_support::PlainRun LockRun(int node, int mount) const {
    return Gatebar({"LOCK", Door(), "node" + std::to_string(node)}, mounts_->Path(mount));
  }
  // The same, for the sweep of held calls: LeakSanitizer cannot work in a
  // traced run, so it is off in every run of the sweep, traced or not, and
  // all of them make the same calls.
  test_support::PlainRun SweepRun(int node, int mount) const {
    test_support::PlainRun run = LockRun(node, mount);
    const char* options = std::getenv("ASAN_OPTIONS");
    run.environment.emplace_back(
        "ASAN_OPTIONS", (options != nullptr && *options != '\0' ? std::string(options) + ":" : "") +
                            "detect_leaks=0");
    return run;
  }

  // A round of these callers' runs is right when each got the door or was
  // turned away as from a door in use, each with exactly his lines; exactly
  // one got it; the door holds his lock, whole, and nothing else is left in
  // its directory.
  Verdict Judge(const std::vector<Caller>& callers, const std::vector<Outcome>& outcomes) const {
    Verdict verdict;
    std::string wrong;
    const std::string admitted =
        GetParam().stale ? Lines({kBanner, LockPath() + " removed, access is now available", "%"})
                         : Lines({kBanner, "%"});
    const Caller* winner = nullptr;
    std::string exits;
    for (std::size_t i = 0; i < callers.size(); ++i) {
      const Outcome& outcome = outcomes[i];
      exits += " " + std::to_string(outcome.exitCode);
      std::string expected;
      if (outcome.exitCode == 0) {
        ++verdict.admitted;
        winner = &callers[i];
        expected = admitted;
        expected.replace(expected.find('%'), 1,
                         LockPath() + " installed for user " + NameField(callers[i].name));
      } else if (outcome.exitCode == 1) {
        expected = Lines({kBanner});
      } else if (outcome.exitCode == kChangingEntry && ReportsChangingEntries() &&
                 IsFailureLineAfter(outcome.standardOutput, Lines({kBanner}), kChangingEntry)) {
        // Turned away as well, by an I/O error that the client reported for
        // an entry another client was changing, as such a run must report
        // it: right, and counted.
        ++verdict.ioErrors;
        continue;
      }
      if (expected.empty() || outcome.standardOutput != expected) {
        verdict.wrongLines = true;
        const std::string end =
            !outcome.timedOut ? " exit " + std::to_string(outcome.exitCode)
            : outcome.signal != 0
                ? " still running at its time limit, killed,"
                : " still running at its time limit, and not ended by SIGKILL (blocked in the "
                  "mount),";
        wrong +=
            "; node " + std::to_string(callers[i].node) + end + " wrote [" +
            OneLine(outcome.standardOutput) + "]" +
            (outcome.standardError.empty() ? "" : " and [" + OneLine(outcome.standardError) + "]");
      }
    }
    const std::string lockFile = "shared/" + Door() + "/GATEBAR.LOK";
    const std::string lock = board_.Exists(lockFile) ? board_.Read(lockFile) : "<none>";
    if (verdict.admitted == 1 && lock != LockLine(*winner)) verdict.wrongLock = true;
    if (verdict.admitted != 1 || verdict.wrongLock)
      wrong += "; the lock is [" + OneLine(lock) + "]";
    // What a run that ended before its time left under names of its own is
    // cleared by the next run on the door (which the winner's lock turns
    // away): nothing else may be left once that one has ended too.
    if (!Left().empty()) test_support::RunWithoutTerminal(LockRun(9, 0));
    const std::string left = Left();
    verdict.leftOver = !left.empty();
    if (verdict.leftOver) wrong += "; left in the door:" + left;
    if (verdict.ioErrors > 0) {
      wrong += "; " + std::to_string(verdict.ioErrors) + " turned away by an I/O error";
    }
    verdict.said = std::to_string(verdict.admitted) + " admitted, exits" + exits + wrong;
    return verdict;
  }

  // Names in this round's door but the lock.
  std::string Left() const {
    std::string left;
    for (const std::string& name : board_.Names("shared/" + Door())) {
      if (name != "GATEBAR.LOK") left += " " + name;
    }
    return left;
  }

  // sshfs and smbnetfs now and then answer a look at an entry that another
  // client is changing at that very moment with an I/O error (162), even
  // after the host's looks again; a run that meets one ends by the failure
  // stop with it, never admitted.
  bool ReportsChangingEntries() const {
    return GetParam().kind == test_support::MountKind::kSshfs ||
           GetParam().kind == test_support::MountKind::kSmbnetfs;
  }

  std::unique_ptr<SharedMounts> mounts_;
  int door_ = 0;
};

// Caller A on node 1 runs LOCK on machine 1 while caller B on node 2, on
// machine 2, is held at the entry of his K-th system call, for every K that B
// makes.
TEST_P(NetworkRaceTest, OneCallerHeldAtEachOfHisCallsWhileAnotherLocks) {
  const std::vector<Caller> callers = {CallerOn(1), CallerOn(2)};
  // B's calls, from a run of his alone, which gets the door: strace's log has
  // a line for each call, his execve first.
  const std::string strace = "/usr/bin/strace";
  ASSERT_EQ(access(strace.c_str(), X_OK), 0) << "strace is not installed (./check installs it)";
  LayDoor();
  test_support::PlainRun alone = SweepRun(2, 1);
  const std::string log = board_.PathOf("calls.log");
  alone.arguments.insert(alone.arguments.begin(), {"-qq", "-o", log, alone.program});
  alone.program = strace;
  const Outcome counted = test_support::RunWithoutTerminal(alone);
  const Verdict aloneVerdict = Judge({callers[1]}, {counted});
  EXPECT_TRUE(aloneVerdict.Right()) << "B's run alone: " << aloneVerdict.said;
  std::vector<std::string> calls;
  std::ifstream lines(log);
  for (std::string line; std::getline(lines, line);) calls.push_back(line.substr(0, 100));
  ASSERT_GT(calls.size(), 1u) << log;
  const int callCount = static_cast<int>(calls.size()) - 1;

  WrongRounds wrong;
  for (int call = 1; call <= callCount && !wrong.Enough(); ++call) {
    LayDoor();
    test_support::HeldRun late(SweepRun(2, 1), call);
    if (!late.Held()) {
      // B made fewer calls this time (a network file system that answered at
      // once where it had to be asked again before): he has had his run, and
      // A's after it must still find the door as B left it.
      const Outcome second = late.Finish();
      const Outcome first = test_support::RunWithoutTerminal(SweepRun(1, 0));
      wrong.Add("B ended before his call " + std::to_string(call), Judge(callers, {first, second}));
      continue;
    }
    test_support::StartedRun early = test_support::StartWithoutTerminal(SweepRun(1, 0));
    test_support::EndsWithin(early, kHoldMs);
    late.Release();
    const Outcome first = test_support::FinishRun(early);
    const Outcome second = late.Finish();
    wrong.Add("B held at call " + std::to_string(call) + " " + calls[call],
              Judge(callers, {first, second}));
  }
  EXPECT_TRUE(wrong.None()) << "B held at each of his " << callCount
                            << " calls: " << wrong.Shown(callCount);
}

// Racers on nodes 1 to 8, alternately on the two machines, start at the same
// instant.
TEST_P(NetworkRaceTest, EightCallersOnTwoMachinesAtOnce) {
  // smbnetfs 0.6.3 deadlocks under this load by itself (one of its threads
  // waits in smb_conn_stat for a lock it already holds: 3 of 10 runs of the
  // two races here): its races run when QLT_SMBNETFS_RACES is set.
  if (GetParam().kind == test_support::MountKind::kSmbnetfs &&
      std::getenv("QLT_SMBNETFS_RACES") == nullptr) {
    GTEST_SKIP() << "SKIPPED: smbnetfs 0.6.3 deadlocks by itself under eight racers "
                    "(set QLT_SMBNETFS_RACES=1 to run them)";
  }
  std::vector<Caller> callers;
  for (int node = 1; node <= kRacers; ++node) callers.push_back(CallerOn(node));
  WrongRounds wrong;
  for (int round = 0; round < kRounds && !wrong.Enough(); ++round) {
    LayDoor();
    test_support::StartingLine line;
    for (int i = 0; i < kRacers; ++i) line.Add(LockRun(i + 1, i % 2));
    line.Go();
    wrong.Add("round " + std::to_string(round), Judge(callers, line.Finish()));
  }
  EXPECT_TRUE(wrong.None()) << kRacers << " racers, rounds: " << wrong.Shown(kRounds);
}

// No prefix, so that the tests keep their names (NetworkRaceTest.*), which the
// Windows and valgrind suites' lists name; cppcheck takes the empty first
// argument for a syntax error.
// cppcheck-suppress syntaxError
INSTANTIATE_TEST_SUITE_P(, NetworkRaceTest, ::testing::ValuesIn(EveryDoor()), DoorName);

}  // namespace
}  // namespace gatebar_test
