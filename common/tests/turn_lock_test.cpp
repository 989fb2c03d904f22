// The turn: runs on one turn file go one at a time, a wait is bounded, and the
// host drops the lock when the holding process ends.
#include "common/turn_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <iomanip>
#include <chrono>
#include <string>
#include <vector>

#include "common/host/host.h"
#include "common/host/posix/posix_host.h"
#include "common/tests/layer_fixture.h"

using namespace qlt;

namespace {

class TurnLockTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    mkdir("door", 0755);
  }
};

// What another process sees of the turn file's lock right now.
enum class Seen { kFree, kHeld };

Seen LookAtLock(const char* file) {
  int fd = open(file, O_RDWR);
  if (fd < 0 && errno == ENOENT) return Seen::kFree;
  if (fd < 0) ADD_FAILURE() << "cannot open " << file;
  const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return taken ? Seen::kFree : Seen::kHeld;
}

// Holds the turn file's lock the way another run would, until released.
class OtherRun {
 public:
  explicit OtherRun(const char* file) : fd_(open(file, O_RDWR | O_CREAT, 0600)) {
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

TEST_F(TurnLockTest, AFreeTurnIsHeldUntilTheProcessEnds) {
  // The name is found regardless of case, and the file is made when missing.
  pid_t pid = fork();
  if (pid == 0) {
    if (!TakeTurn("DOOR\\GATEBAR.TRN", 1000)) _exit(20);
    if (LookAtLock("door/GATEBAR.TRN") != Seen::kHeld) _exit(21);
    // Taking it again in the same run waits for itself: the lock is exclusive.
    if (TakeTurn("door/GATEBAR.TRN", 0)) _exit(22);
    pause();
  }
  // While the child lives the lock is held; once it is killed, it is free.
  for (int i = 0; i < 200 && LookAtLock("door/GATEBAR.TRN") == Seen::kFree; ++i) usleep(5000);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(LookAtLock("door/GATEBAR.TRN"), Seen::kHeld);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  EXPECT_EQ(LookAtLock("door/GATEBAR.TRN"), Seen::kFree);
  // The turn file stays, for the next run.
  EXPECT_TRUE(Exists("door/GATEBAR.TRN"));
}

TEST_F(TurnLockTest, AWaitEndsAtItsBoundWhileAnotherRunHoldsTheLock) {
  OtherRun other("door/GATEBAR.TRN");
  const auto start = std::chrono::steady_clock::now();
  ChildOutcome outcome =
      RunInChild([] { _exit(TakeTurn("door/GATEBAR.TRN", 200) ? 1 : 0); });
  const long waited = MillisecondsSince(start);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_GE(waited, 200);
  EXPECT_LT(waited, 2000);
}

TEST_F(TurnLockTest, AWaiterGetsTheLockWhenTheHolderLetsGo) {
  OtherRun other("door/GATEBAR.TRN");
  pid_t pid = fork();
  if (pid == 0) {
    other.CloseInChild();
    _exit(TakeTurn("door/GATEBAR.TRN", 10000) ? 0 : 1);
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

TEST_F(TurnLockTest, NoDirectoryMeansNothingToWaitFor) {
  OtherRun other("door/GATEBAR.TRN");
  // Each of these names a directory that is not there (a drive letter names
  // none on this host), so the answer comes at once, holding nothing.
  const char* names[] = {"missing/GATEBAR.TRN", "C:\\DOOR\\GATEBAR.TRN", "door/missing/X", "door/"};
  for (const char* name : names) {
    const auto start = std::chrono::steady_clock::now();
    ChildOutcome outcome = RunInChild([name] {
      _exit(TakeTurn(TextView(reinterpret_cast<const std::uint8_t*>(name),
                                     static_cast<int>(std::char_traits<char>::length(name))),
                            5000)
                ? 0
                : 1);
    });
    EXPECT_EQ(outcome.exitCode, 0) << name;
    EXPECT_LT(MillisecondsSince(start), 2000) << name;
  }
  // A bare file name is in the current directory, which is there.
  ChildOutcome bare = RunInChild([] { _exit(TakeTurn("GATEBAR.TRN", 100) ? 1 : 0); });
  EXPECT_EQ(bare.exitCode, 1);
}

// The turn file is made readable and writable by the classes that may write
// its directory, whatever the umask, so that whoever may write the directory
// can take the turn and nobody else can open the file.
TEST_F(TurnLockTest, TheTurnFileIsOpenToTheDirectorysWritersAlone) {
  struct Case {
    mode_t directory;
    mode_t file;
  } cases[] = {{0755, 0600}, {0775, 0660}, {0777, 0666}, {0757, 0606}, {01777, 0666}};
  for (const Case& c : cases) {
    mkdir("shared", 0700);
    chmod("shared", c.directory);
    ChildOutcome outcome = RunInChild([] {
      umask(077);
      _exit(TakeTurn("shared/GATEBAR.TRN", 100) ? 0 : 1);
    });
    EXPECT_EQ(outcome.exitCode, 0);
    struct stat info;
    ASSERT_EQ(stat("shared/GATEBAR.TRN", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.file) << std::oct << c.directory;
    unlink("shared/GATEBAR.TRN");
    rmdir("shared");
  }
}

// A link at the turn file's name is never followed: the run ends by the
// failure stop with 5 and the link's target is as it was.
TEST_F(TurnLockTest, ALinkAtTheTurnFileEndsTheRunAndIsNotFollowed) {
  WriteFile("target", "kept");
  symlink("../target", "door/GATEBAR.TRN");
  symlink("../nowhere", "door/OTHER.TRN");
  for (const char* name : {"door/GATEBAR.TRN", "door/OTHER.TRN"}) {
    ChildOutcome outcome = RunInChild([name] {
      TakeTurn(TextView(reinterpret_cast<const std::uint8_t*>(name),
                        static_cast<int>(std::char_traits<char>::length(name))),
               100);
      _exit(0);
    });
    EXPECT_EQ(outcome.exitCode, 5) << name;
  }
  EXPECT_EQ(ReadFile("target"), "kept");
  EXPECT_FALSE(Exists("nowhere"));
}

// A host whose lock is always busy (or fails) on a clock that moves only when
// the layer pauses, in nanoseconds: the bound is exact and no pause runs past
// it. The wait ends once more than its bound has passed, by the most a reading
// of the host's clock may lag, a microsecond: so the last pause ends there.
class FakeHost : public PosixHost {
 public:
  static constexpr Handle kTurn = static_cast<Handle>(7);
  std::int64_t clock = 0;
  std::vector<std::int64_t> pauses;
  LockAttempt answer = LockAttempt::kBusy;
  int openError = 0;
  int closes = 0;

  int openTurn(const char*, Handle* handle) override {
    *handle = kTurn;
    return openError;
  }
  LockAttempt tryLock(Handle, int* error) override {
    if (answer == LockAttempt::kFailed) *error = 162;
    return answer;
  }
  int close(Handle handle) override {
    if (handle != kTurn) return PosixHost::close(handle);
    ++closes;
    return 0;
  }
  std::int64_t monotonicNanoseconds() override { return clock; }
  void pauseNanoseconds(std::int64_t nanoseconds) override {
    pauses.push_back(nanoseconds);
    clock += nanoseconds;
  }
};

constexpr std::int64_t kMs = 1000000;

TEST_F(TurnLockTest, TheBoundIsExactAndEveryPauseIsShort) {
  FakeHost fake;
  InstallHost(fake);
  struct Case {
    LockAttempt answer;
    int wait;
    bool result;
    std::vector<std::int64_t> pauses;
  } cases[] = {
      {LockAttempt::kBusy, 0, false, {}},
      {LockAttempt::kBusy, 40, false, {1 * kMs, 2 * kMs, 4 * kMs, 8 * kMs, 16 * kMs, 9 * kMs + 1000}},
      {LockAttempt::kBusy,
       70,
       false,
       {1 * kMs, 2 * kMs, 4 * kMs, 8 * kMs, 16 * kMs, 16 * kMs, 16 * kMs, 7 * kMs + 1000}},
      {LockAttempt::kTaken, 40, true, {}},
  };
  for (const Case& c : cases) {
    fake.clock = 1000 * kMs;
    fake.pauses.clear();
    fake.answer = c.answer;
    fake.closes = 0;
    EXPECT_EQ(TakeTurn("door/GATEBAR.TRN", c.wait), c.result) << c.wait;
    EXPECT_EQ(fake.pauses, c.pauses) << c.wait;
    // Only a taken lock keeps its handle open.
    EXPECT_EQ(fake.closes, c.answer == LockAttempt::kTaken ? 0 : 1) << c.wait;
  }
  InstallHost(PlatformHost());
}

// A turn that cannot be opened or locked cannot keep the runs apart: the tool
// ends by the failure stop with the error's number.
TEST_F(TurnLockTest, ATurnThatCannotBeTakenEndsTheToolByTheFailureStop) {
  FakeHost fake;
  InstallHost(fake);
  fake.answer = LockAttempt::kFailed;
  EXPECT_EQ(RunInChild([] { TakeTurn("door/GATEBAR.TRN", 40); _exit(0); }).exitCode, 162);
  fake.openError = 5;
  EXPECT_EQ(RunInChild([] { TakeTurn("door/GATEBAR.TRN", 40); _exit(0); }).exitCode, 5);
  InstallHost(PlatformHost());
}

}  // namespace
