// The directory lock: runs on one directory go one at a time, a wait is
// bounded, and the host drops the lock when the holding process ends.
#include "common/directory_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "common/host/directory_lock.h"
#include "common/tests/layer_fixture.h"

namespace {

class DirectoryLockTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    mkdir("door", 0755);
  }
  void TearDown() override {
    host::directoryLockOps = host::kHostDirectoryLockOps;
    LayerTest::TearDown();
  }
};

// What another process sees of the directory's lock right now.
enum class Seen { kFree, kHeld };

Seen LookAtLock(const char* directory) {
  int fd = open(directory, O_RDONLY | O_DIRECTORY);
  if (fd < 0) ADD_FAILURE() << "cannot open " << directory;
  const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return taken ? Seen::kFree : Seen::kHeld;
}

// Holds the directory's lock the way another run would, until released.
class OtherRun {
 public:
  explicit OtherRun(const char* directory) : fd_(open(directory, O_RDONLY | O_DIRECTORY)) {
    EXPECT_EQ(flock(fd_, LOCK_EX), 0);
  }
  ~OtherRun() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // A forked child shares the holder's open directory, and with it the lock,
  // until it closes its copy.
  void CloseInChild() const { close(fd_); }

 private:
  int fd_;
};

long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

TEST_F(DirectoryLockTest, AFreeDirectoryIsLockedUntilTheProcessEnds) {
  // The name is found regardless of case and the lock is on its directory.
  pid_t pid = fork();
  if (pid == 0) {
    if (!LockDirectoryOf("DOOR\\GATEBAR.LOK", 1000)) _exit(20);
    if (LookAtLock("door") != Seen::kHeld) _exit(21);
    // Taking it again in the same run waits for itself: the lock is exclusive.
    if (LockDirectoryOf("door/GATEBAR.LOK", 0)) _exit(22);
    pause();
  }
  // While the child lives the lock is held; once it is killed, it is free.
  for (int i = 0; i < 200 && LookAtLock("door") == Seen::kFree; ++i) usleep(5000);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(LookAtLock("door"), Seen::kHeld);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  EXPECT_EQ(LookAtLock("door"), Seen::kFree);
  // No file was added to the directory.
  EXPECT_FALSE(Exists("door/GATEBAR.LOK"));
}

TEST_F(DirectoryLockTest, AWaitEndsAtItsBoundWhileAnotherRunHoldsTheLock) {
  OtherRun other("door");
  const auto start = std::chrono::steady_clock::now();
  ChildOutcome outcome =
      RunInChild([] { _exit(LockDirectoryOf("door/GATEBAR.LOK", 200) ? 1 : 0); });
  const long waited = MillisecondsSince(start);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_GE(waited, 200);
  EXPECT_LT(waited, 2000);
}

TEST_F(DirectoryLockTest, AWaiterGetsTheLockWhenTheHolderLetsGo) {
  OtherRun other("door");
  pid_t pid = fork();
  if (pid == 0) {
    other.CloseInChild();
    _exit(LockDirectoryOf("door/GATEBAR.LOK", 10000) ? 0 : 1);
  }
  usleep(100000);
  const auto released = std::chrono::steady_clock::now();
  other.Release();
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The waiter noticed within its longest pause, far from the bound.
  EXPECT_LT(MillisecondsSince(released), 1000);
}

TEST_F(DirectoryLockTest, NoDirectoryMeansNothingToWaitFor) {
  OtherRun other("door");
  // Each of these names a directory that is not there (a drive letter names
  // none on this host), so the answer comes at once, holding nothing.
  const char* names[] = {"missing/GATEBAR.LOK", "C:\\DOOR\\GATEBAR.LOK", "door/missing/X", "door/"};
  for (const char* name : names) {
    const auto start = std::chrono::steady_clock::now();
    ChildOutcome outcome = RunInChild([name] {
      _exit(LockDirectoryOf(TextView(reinterpret_cast<const std::uint8_t*>(name),
                                     static_cast<int>(std::char_traits<char>::length(name))),
                            5000)
                ? 0
                : 1);
    });
    EXPECT_EQ(outcome.exitCode, 0) << name;
    EXPECT_LT(MillisecondsSince(start), 2000) << name;
  }
  // A bare file name is in the current directory, which is there.
  ChildOutcome bare = RunInChild([] { _exit(LockDirectoryOf("GATEBAR.LOK", 100) ? 1 : 0); });
  EXPECT_EQ(bare.exitCode, 1);
}

// A host whose lock is always busy (or fails) on a clock that moves only when
// the layer pauses: the bound is exact and no pause runs past it.
struct FakeHost {
  static std::int64_t clock;
  static std::vector<int> pauses;
  static host::LockAttempt answer;
  static int closes;
  static int Open(const char*, int* handle) {
    *handle = 7;
    return 0;
  }
  static host::LockAttempt TryLock(int, int* error) {
    if (answer == host::LockAttempt::kFailed) *error = 162;
    return answer;
  }
  static void Close(int) { ++closes; }
  static std::int64_t Now() { return clock; }
  static void Pause(int ms) {
    pauses.push_back(ms);
    clock += ms;
  }
};
std::int64_t FakeHost::clock = 0;
std::vector<int> FakeHost::pauses;
host::LockAttempt FakeHost::answer = host::LockAttempt::kBusy;
int FakeHost::closes = 0;

TEST_F(DirectoryLockTest, TheBoundIsExactAndEveryPauseIsShort) {
  host::directoryLockOps = {FakeHost::Open, FakeHost::TryLock, FakeHost::Close, FakeHost::Now,
                            FakeHost::Pause};
  struct Case {
    host::LockAttempt answer;
    int wait;
    bool result;
    std::vector<int> pauses;
  } cases[] = {
      {host::LockAttempt::kBusy, 0, false, {}},
      {host::LockAttempt::kBusy, 40, false, {1, 2, 4, 8, 16, 9}},
      {host::LockAttempt::kBusy, 70, false, {1, 2, 4, 8, 16, 16, 16, 7}},
      {host::LockAttempt::kTaken, 40, true, {}},
  };
  for (const Case& c : cases) {
    FakeHost::clock = 1000;
    FakeHost::pauses.clear();
    FakeHost::answer = c.answer;
    FakeHost::closes = 0;
    EXPECT_EQ(LockDirectoryOf("door/GATEBAR.LOK", c.wait), c.result) << c.wait;
    EXPECT_EQ(FakeHost::pauses, c.pauses) << c.wait;
    // Only a taken lock keeps its handle open.
    EXPECT_EQ(FakeHost::closes, c.answer == host::LockAttempt::kTaken ? 0 : 1) << c.wait;
  }
}

// A directory that is there but cannot be opened or locked cannot keep the
// runs apart: the tool ends by the failure stop with the error's number.
TEST_F(DirectoryLockTest, ADirectoryThatCannotBeLockedEndsTheToolByTheFailureStop) {
  host::directoryLockOps = {FakeHost::Open, FakeHost::TryLock, FakeHost::Close, FakeHost::Now,
                            FakeHost::Pause};
  FakeHost::answer = host::LockAttempt::kFailed;
  EXPECT_EQ(RunInChild([] { LockDirectoryOf("door/GATEBAR.LOK", 40); _exit(0); }).exitCode, 162);
  host::directoryLockOps.open = [](const char*, int*) { return 5; };
  EXPECT_EQ(RunInChild([] { LockDirectoryOf("door/GATEBAR.LOK", 40); _exit(0); }).exitCode, 5);
}

}  // namespace
