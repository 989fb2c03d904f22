// Nodes on several machines: the board's directory shared over a network file
// system, stood in for by two FUSE mounts (bindfs) of one directory, one for
// each "machine". Racers split over the two mounts run LOCK on one door at the
// same instant. Where the mounts carry locks to the directory beneath (as an
// NFS client carries them to its server), the door's turn keeps the runs
// apart: exactly one caller gets a free door and exactly one a stale door.
// Where they carry none, the exclusive installation still gives a free door
// to exactly one; what a stale door gives there is counted and shown.
//
// Needs root, /dev/fuse and bindfs; without them the tests say SKIPPED.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gatebar/tests/board.h"

namespace gatebar_test {
namespace {

constexpr int kRacers = 8;
constexpr int kRounds = 50;
constexpr char kLockPath[] = "DOORS/QUIZ\\GATEBAR.LOK";

Caller CallerOn(int node) {
  return Caller{"CALLER ON NODE " + std::to_string(node), static_cast<std::uint8_t>(node)};
}

std::string Installed(const Caller& caller) {
  return std::string(kLockPath) + " installed for user " + NameField(caller.name);
}
std::string Removed() { return std::string(kLockPath) + " removed, access is now available"; }

// Two mounts of the board's shared directory, for the life of the object.
class TwoMachines {
 public:
  TwoMachines(const std::string& shared, const std::string& root, bool carryLocks)
      : mounts_{root + "/machine1", root + "/machine2"} {
    for (const std::string& mount : mounts_) {
      std::filesystem::create_directories(mount);
      std::string command = "bindfs ";
      if (carryLocks) command += "--multithreaded --enable-lock-forwarding ";
      command += "'" + shared + "' '" + mount + "'";
      if (std::system(command.c_str()) != 0) return;
      ++mounted_;
    }
  }
  ~TwoMachines() {
    for (int i = 0; i < mounted_; ++i) {
      const std::string command = "fusermount3 -u '" + mounts_[i] + "' || umount -l '" + mounts_[i] + "'";
      if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot unmount " << mounts_[i];
    }
  }
  TwoMachines(const TwoMachines&) = delete;
  TwoMachines& operator=(const TwoMachines&) = delete;

  bool Mounted() const { return mounted_ == 2; }
  const std::string& Machine(int racer) const { return mounts_[racer % 2]; }

 private:
  std::string mounts_[2];
  int mounted_ = 0;
};

class NetworkRaceTest : public BoardTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0 ||
        std::system("command -v bindfs >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "SKIPPED: needs root, /dev/fuse and bindfs to mount the shared board";
    }
    BoardTest::SetUp();
    // The board itself, shared by both machines.
    std::string table;
    for (int node = 1; node <= 9; ++node) {
      table += "NODE" + std::to_string(node) + "/\r\n";
      PutCaller("shared/node" + std::to_string(node), CallerOn(node));
    }
    board_.Write("shared/GATEBAR.CFG", table);
    board_.MakeDirectory("shared/doors/quiz");
  }

  // One round: racers on nodes 1 to 8, alternately on the two machines; gives
  // how many got the door, after checking every outcome's lines and, when
  // `held` says the door must end with one lock, that lock.
  int Round(const TwoMachines& machines, bool stale, bool heldByOne = true) const {
    const std::string lock = "shared/doors/quiz/GATEBAR.LOK";
    if (stale) {
      board_.Write(lock, LockLine(Caller{"LONG GONE", 9}));
      PutCaller("shared/node9", Caller{"SOMEONE ELSE", 9});
    } else {
      board_.Remove(lock);
    }
    test_support::StartingLine line;
    for (int i = 0; i < kRacers; ++i) {
      line.Add(
          Gatebar({"LOCK", "doors/quiz", "node" + std::to_string(i + 1)}, machines.Machine(i)));
    }
    line.Go();
    const std::vector<Outcome> outcomes = line.Finish();
    int winners = 0;
    for (int i = 0; i < kRacers; ++i) {
      const Caller caller = CallerOn(i + 1);
      if (outcomes[i].exitCode == 0) ++winners;
      // Every run either gets the door or is turned away as from a door in use.
      EXPECT_TRUE(outcomes[i].exitCode == 0 || outcomes[i].exitCode == 1)
          << outcomes[i].standardOutput;
      if (!heldByOne) continue;
      if (outcomes[i].exitCode == 0) {
        EXPECT_EQ(outcomes[i].standardOutput, stale ? Lines({kBanner, Removed(), Installed(caller)})
                                                    : Lines({kBanner, Installed(caller)}));
      } else {
        EXPECT_EQ(outcomes[i].standardOutput, Lines({kBanner}));
      }
    }
    // The door ends held by one whole lock, a winner's, and nothing else is
    // left in its directory but the turn file.
    if (!heldByOne) return winners;
    bool whole = false;
    const std::string held = board_.Read(lock);
    for (int i = 0; i < kRacers; ++i) {
      whole = whole || (outcomes[i].exitCode == 0 && held == LockLine(CallerOn(i + 1)));
    }
    EXPECT_TRUE(whole) << held;
    for (const auto& entry :
         std::filesystem::directory_iterator(board_.PathOf("shared/doors/quiz"))) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "GATEBAR.LOK" || name == "GATEBAR.TRN") << name;
    }
    return winners;
  }
};

TEST_F(NetworkRaceTest, WhereLocksAreCarriedExactlyOneCallerGetsTheDoor) {
  TwoMachines machines(board_.PathOf("shared"), board_.Path(), true);
  ASSERT_TRUE(machines.Mounted());
  for (bool stale : {false, true}) {
    for (int round = 0; round < kRounds; ++round) {
      ASSERT_EQ(Round(machines, stale), 1) << (stale ? "stale" : "free") << " door, round " << round;
    }
  }
}

TEST_F(NetworkRaceTest, WhereNoLocksAreCarriedAFreeDoorStillGoesToOne) {
  TwoMachines machines(board_.PathOf("shared"), board_.Path(), false);
  ASSERT_TRUE(machines.Mounted());
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(Round(machines, false), 1) << "free door, round " << round;
  }
  // A stale door: shown, not held to one, since without carried locks two
  // runs may judge the same lock at once.
  std::map<int, int> roundsByWinners;
  for (int round = 0; round < kRounds; ++round) ++roundsByWinners[Round(machines, true, false)];
  std::string shown;
  for (const auto& [winners, rounds] : roundsByWinners) {
    shown += ' ' + std::to_string(rounds) + " rounds with " + std::to_string(winners) + ";";
  }
  std::printf("stale door on mounts that carry no locks, %d racers:%s\n", kRacers, shown.c_str());
}

}  // namespace
}  // namespace gatebar_test
