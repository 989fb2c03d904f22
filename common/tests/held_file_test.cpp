// Held files: a run holds its user file and its work file from start to end,
// waits a bounded time for another run's, follows a name to the file that took
// its place, works only on regular files, never follows a link at its work
// file's name, and hands the held file's place over only when nothing has been
// changed behind its back.
#include "common/held_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/fault_seam.h"
#include "common/host/posix/posix_host.h"
#include "common/installed_host.h"
#include "common/tests/layer_fixture.h"
#include "tests/support/failure_line.h"
#include "tests/support/holds.h"
#include "tests/support/test_seam.h"

using namespace qlt;

namespace {

TextView Name(const std::string& text) {
  return TextView(reinterpret_cast<const std::uint8_t*>(text.data()),
                  static_cast<int>(text.size()));
}

FileObject Bound(const std::string& name) {
  FileObject file;
  BindFileName(file, Name(name));
  return file;
}

// Holds a file as another run would: through an open file of its own (in a
// child, one of the same process serves), until the handle it gives is
// closed.
int HoldAsAnotherRun(const char* path) {
  const int fd = test_support::HoldLikeARun(path);
  if (fd < 0) _exit(71);
  return fd;
}

// Whether some run holds the file now, as another run would find out.
bool IsHeld(const std::string& path) { return test_support::HeldByARun(path); }

ino_t FileNumber(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

constexpr std::int64_t kMillisecond = 1000000;

// A clock that moves only when the layer pauses, so that a wait of seconds
// takes none; `onPause` stands for what other runs do meanwhile. Nanoseconds,
// as the host's clock.
struct FakeClock {
  static std::int64_t now;
  static std::int64_t paused;
  static void (*onPause)();
  static std::int64_t Now() { return now; }
  static void Pause(std::int64_t nanoseconds) {
    now += nanoseconds;
    paused += nanoseconds;
    if (onPause != nullptr) onPause();
  }
  static void Install(void (*whileWaiting)() = nullptr);
};
std::int64_t FakeClock::now = 0;
std::int64_t FakeClock::paused = 0;
void (*FakeClock::onPause)() = nullptr;

// The host with the fake clock and, where a test says, another run acting
// in the middle of a hold or a creation.
class TestHost : public PosixHost {
 public:
  bool clockFaked = false;
  HoldAttempt (*tryHoldHook)(Handle, int*) = nullptr;
  int (*createNewHook)(const char*, Handle*) = nullptr;

  std::int64_t monotonicNanoseconds() override {
    return clockFaked ? FakeClock::Now() : PosixHost::monotonicNanoseconds();
  }
  void pauseNanoseconds(std::int64_t nanoseconds) override {
    if (clockFaked) {
      FakeClock::Pause(nanoseconds);
    } else {
      PosixHost::pauseNanoseconds(nanoseconds);
    }
  }
  HoldAttempt tryHold(Handle handle, int* failure) override {
    return tryHoldHook != nullptr ? tryHoldHook(handle, failure)
                                  : PosixHost::tryHold(handle, failure);
  }
  int create(const char* path, CreateHow how, Handle* handle) override {
    return how == CreateHow::kPrivate && createNewHook != nullptr
               ? createNewHook(path, handle)
               : PosixHost::create(path, how, handle);
  }
};

TestHost testHost;

void FakeClock::Install(void (*whileWaiting)()) {
  now = 1000 * kMillisecond;
  paused = 0;
  onPause = whileWaiting;
  testHost.clockFaked = true;
  InstallHost(testHost);
}

class HeldFileTest : public LayerTest {
 protected:
  void TearDown() override {
    testHost = TestHost();
    LayerTest::TearDown();
  }
};

TEST_F(HeldFileTest, AFileAnotherRunHoldsIsWaitedForThenEndsTheRunWith32) {
  WriteFile("USERS.DAT", "records");
  const ChildOutcome outcome = RunInChild([] {
    HoldAsAnotherRun("USERS.DAT");
    FakeClock::Install();
    FileObject file = Bound("users.dat");
    HoldBoundFile(file, 5000);
    _exit(70);
  });
  EXPECT_EQ(outcome.exitCode, 32);
  EXPECT_TRUE(test_support::IsFailureLine(outcome.output, 32)) << outcome.output;
  EXPECT_EQ(ReadFile("USERS.DAT"), "records");
}

// The wait is bounded by the clock: the run takes the file when the holder
// lets go before the end, and not otherwise.
TEST_F(HeldFileTest, TheWaitEndsWhenTheHolderLetsGoOrWhenItRunsOut) {
  WriteFile("USERS.DAT", "records");
  struct Case {
    int wait;
    int exitCode;
  } cases[] = {{40, 0}, {39, 32}};
  for (const Case& c : cases) {
    const ChildOutcome outcome = RunInChild([&c] {
      // The other run lets go once 40 ms have passed.
      static int other = -1;
      other = HoldAsAnotherRun("USERS.DAT");
      FakeClock::Install([] {
        if (FakeClock::paused >= 40 * kMillisecond && other >= 0) {
          close(other);
          other = -1;
        }
      });
      FileObject file = Bound("USERS.DAT");
      HoldBoundFile(file, c.wait);
      if (HoldHandleOf(file) == kNoHandle || !IsHeld("USERS.DAT")) _exit(72);
      _exit(0);
    });
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.wait;
  }
}

// A repair that ends while the run waits puts its new file in the user file's
// place: the run, once it has the old file, finds the name leads elsewhere and
// holds the new one, which is the user file now.
TEST_F(HeldFileTest, AWaiterFollowsTheNameToTheFileThatTookItsPlace) {
  WriteFile("USERS.DAT", "old");
  WriteFile("NEW.DAT", "new");
  const ino_t newFile = FileNumber("NEW.DAT");
  const ChildOutcome outcome = RunInChild([newFile] {
    static int other = -1;
    other = HoldAsAnotherRun("USERS.DAT");
    FakeClock::Install([] {
      if (other < 0) return;
      if (rename("NEW.DAT", "USERS.DAT") != 0) _exit(73);
      close(other);
      other = -1;
    });
    FileObject file = Bound("USERS.DAT");
    HoldBoundFile(file, 5000);
    struct stat held = {};
    if (HoldHandleOf(file) == kNoHandle || fstat(posix::Fd(HoldHandleOf(file)), &held) != 0 ||
        held.st_ino != newFile) {
      _exit(74);
    }
    // Opened, it is the file held.
    OpenRecordFile(file, 3);
    std::uint8_t record[3];
    ReadRecord(file, record);
    _exit(std::memcmp(record, "new", 3) == 0 ? 0 : 75);
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
}

// A name that leads to another file each time the run has held the last one
// is followed only as long as the wait lasts.
TEST_F(HeldFileTest, ANameThatKeepsMovingIsFollowedOnlyForTheWait) {
  WriteFile("USERS.DAT", "first");
  const ChildOutcome outcome = RunInChild([] {
    alarm(10);
    FakeClock::Install();
    InstallHost(testHost);
    testHost.tryHoldHook = [](Handle handle, int* failure) {
      // Another program puts a new file in the place each time.
      WriteFile("NEW.DAT", "next");
      if (rename("NEW.DAT", "USERS.DAT") != 0) _exit(73);
      return PlatformHost().tryHold(handle, failure);
    };
    FileObject file = Bound("USERS.DAT");
    HoldBoundFile(file, 200);
    _exit(70);
  });
  EXPECT_EQ(outcome.exitCode, 32);
}

TEST_F(HeldFileTest, AHeldFileWhoseNameLeadsElsewhereIsNotOpened) {
  WriteFile("USERS.DAT", "old");
  WriteFile("OTHER.DAT", "other");
  const ChildOutcome outcome = RunInChild([] {
    FileObject file = Bound("USERS.DAT");
    HoldBoundFile(file, 0);
    if (rename("OTHER.DAT", "USERS.DAT") != 0) _exit(73);
    OpenRecordFile(file, 3);
    _exit(70);
  });
  EXPECT_EQ(outcome.exitCode, 32);
}

// Locks that one who may only read the files takes and keeps, in a process
// of his own, until the object ends.
class ReaderLocks {
 public:
  ReaderLocks(const std::vector<std::string>& paths, void (*lock)(int fd)) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
      for (const std::string& path : paths) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) _exit(1);
        lock(fd);
      }
      if (write(ready[1], "x", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the reader could not lock";
    close(ready[0]);
  }
  ~ReaderLocks() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

void RecordLock(int fd, int command, off_t start, off_t length) {
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  if (fcntl(fd, command, &lock) != 0) _exit(2);
}

// One who may only read a file can lock it in every way open to him. None of
// them makes a run wait for the user file or for a leftover work file (the
// clock never moves): the user file is the run's afterwards, held unless his
// lock stands in the hold's way, and the leftover goes.
TEST_F(HeldFileTest, AReadersLockNeverMakesARunWait) {
  struct Case {
    const char* name;
    void (*lock)(int fd);
    bool heldAfter;
  } cases[] = {
      {"flock, shared", [](int fd) { flock(fd, LOCK_SH); }, true},
      {"flock, exclusive", [](int fd) { flock(fd, LOCK_EX); }, true},
      {"a read lock on the whole file", [](int fd) { RecordLock(fd, F_SETLK, 0, 0); }, false},
      {"a read lock on the hold's byte",
       [](int fd) { RecordLock(fd, F_OFD_SETLK, test_support::kHoldByte, 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("USERS.DAT", "records");
    WriteFile("$$TEMP$$.$T$", "leftover");
    const ReaderLocks reader({"USERS.DAT", "$$TEMP$$.$T$"}, c.lock);
    const ChildOutcome outcome = RunInChild([&c] {
      FakeClock::Install();
      FileObject user = Bound("USERS.DAT");
      HoldBoundFile(user, 5000);
      if (HoldHandleOf(user) == kNoHandle) _exit(72);
      if (IsHeld("USERS.DAT") != c.heldAfter) _exit(73);
      FileObject work = Bound("$$TEMP$$.$T$");
      CreateHeldRecordFile(work, 4, user, 5000);
      WriteRecord(work, "abcd");
      CloseFileObject(work);
      _exit(FakeClock::paused == 0 ? 0 : 74);
    });
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_EQ(ReadFile("$$TEMP$$.$T$"), "abcd");
    EXPECT_EQ(ReadFile("USERS.DAT"), "records");
  }
}

// A run that may not write the user file cannot hold it: it waits for one
// who may and holds it, then ends with 32; otherwise it goes on at once, the
// file its own but not held, for the open to refuse as it always does.
TEST_F(HeldFileTest, ARunThatMayNotWriteAFileWaitsOnlyForOneWhoMay) {
  if (geteuid() != 0) GTEST_SKIP() << "a run of another user needs root to start";
  WriteFile("USERS.DAT", "records");
  chmod("USERS.DAT", 0644);
  chmod(".", 0755);
  for (const bool writerHolds : {true, false}) {
    SCOPED_TRACE(writerHolds ? "a writer holds it" : "nobody holds it");
    const ChildOutcome outcome = RunInChild([writerHolds] {
      if (writerHolds) HoldAsAnotherRun("USERS.DAT");
      if (setgid(1002) != 0 || setuid(1001) != 0) _exit(71);
      FakeClock::Install();
      FileObject user = Bound("USERS.DAT");
      HoldBoundFile(user, 5000);
      if (HoldHandleOf(user) == kNoHandle || FakeClock::paused != 0 || IsHeld("USERS.DAT"))
        _exit(72);
      OpenRecordFile(user, 7);
      _exit(70);
    });
    EXPECT_EQ(outcome.exitCode, writerHolds ? 32 : 5) << outcome.output;
  }
  EXPECT_EQ(ReadFile("USERS.DAT"), "records");
}

// Only a regular file is held, or a link to one; anything else ends the run
// with 5 before it is opened (a named pipe without a writer would hold an open
// up forever), and a name that leads nowhere leaves nothing held.
TEST_F(HeldFileTest, OnlyARegularFileIsHeld) {
  WriteFile("REAL.DAT", "records");
  symlink("REAL.DAT", "LINK.DAT");
  mkdir("DIR", 0755);
  mkfifo("PIPE", 0666);
  symlink("PIPE", "PIPELINK");
  symlink("/dev/zero", "ZERO");
  symlink("NOTHING", "DANGLING");
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "SOCKET");
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* name;
    int exitCode;  // 0: held, 1: nothing held
  } cases[] = {
      {"REAL.DAT", 0}, {"link.dat", 0}, {"DIR", 5},       {"PIPE", 5},
      {"PIPELINK", 5}, {"ZERO", 5},     {"/dev/null", 5}, {"SOCKET", 5},
      {"MISSING", 1},  {"DANGLING", 1}, {"NODIR\\X", 1},
  };
  for (const Case& c : cases) {
    const ChildOutcome outcome = RunInChild([&c] {
      alarm(10);
      FileObject file = Bound(c.name);
      HoldBoundFile(file, 0);
      _exit(HoldHandleOf(file) != kNoHandle ? 0 : 1);
    });
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name;
  }
  close(listening);
  EXPECT_EQ(ReadFile("REAL.DAT"), "records");
}

// The work file: what answers to its name in any case goes, links and named
// pipes by their names alone, a read-only leftover too; the new file is
// regular, open at record 0, only its owner's, and held beyond its closing.
TEST_F(HeldFileTest, AWorkFileIsMadeAnewInThePlaceOfWhateverAnswersToItsName) {
  WriteFile("USERS.DAT", "kept");
  WriteFile("PRECIOUS", "precious");
  WriteFile("$$TEMP$$.$T$", "leftover");
  chmod("$$TEMP$$.$T$", 0444);
  symlink("PRECIOUS", "$$temp$$.$t$");
  symlink("NOTHING", "$$Temp$$.$T$");
  mkfifo("$$TEMP$$.$t$", 0666);
  const mode_t mask = umask(0);
  const ChildOutcome outcome = RunInChild([] {
    FileObject work = Bound("$$TEMP$$.$T$");
    FileObject keep = Bound("USERS.DAT");
    CreateHeldRecordFile(work, 4, keep, 0);
    if (RecordCount(work) != 0) _exit(71);
    WriteRecord(work, "abcd");
    CloseFileObject(work);
    if (!IsHeld("$$TEMP$$.$T$")) _exit(72);
    _exit(0);
  });
  umask(mask);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(ReadFile("$$TEMP$$.$T$"), "abcd");
  struct stat info = {};
  ASSERT_EQ(lstat("$$TEMP$$.$T$", &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  for (const char* gone : {"$$temp$$.$t$", "$$Temp$$.$T$", "$$TEMP$$.$t$"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
  EXPECT_FALSE(Exists("NOTHING"));
  EXPECT_EQ(ReadFile("PRECIOUS"), "precious");
  EXPECT_EQ(ReadFile("USERS.DAT"), "kept");
}

// A work file another run holds is waited for; a name that is the file to
// keep, or leads to it, a directory in the way, and a leftover the run may not
// open to see whether it is held each end the run: all without a change.
TEST_F(HeldFileTest, AWorkFileThatCannotBeMadeWithoutLossChangesNothing) {
  struct Case {
    const char* name;
    bool heldByAnother;
    const char* keep;
    void (*prepare)();
    int exitCode;
  } cases[] = {
      {"held by a live run", true, "USERS.DAT", [] {}, 32},
      {"the file to keep", false, "$$temp$$.$t$", [] {}, 5},
      {"a hard link of the file to keep", false, "USERS.DAT",
       [] { link("USERS.DAT", "$$temp$$.$T$"); }, 5},
      {"a link to the file to keep", false, "USERS.DAT",
       [] { symlink("USERS.DAT", "$$temp$$.$T$"); }, 5},
      {"a directory", false, "USERS.DAT", [] { mkdir("$$temp$$.$T$", 0755); }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("USERS.DAT", "kept");
    WriteFile("$$TEMP$$.$T$", "live run's");
    symlink("ELSEWHERE", "$$TEMP$$.$t$");
    c.prepare();
    const ChildOutcome outcome = RunInChild([&c] {
      if (c.heldByAnother) HoldAsAnotherRun("$$TEMP$$.$T$");
      FakeClock::Install();
      FileObject work = Bound("$$TEMP$$.$T$");
      FileObject keep = Bound(c.keep);
      HoldBoundFile(keep, 0);
      CreateHeldRecordFile(work, 4, keep, 5000);
      _exit(70);
    });
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(ReadFile("USERS.DAT"), "kept");
    EXPECT_EQ(ReadFile("$$TEMP$$.$T$"), "live run's");
    struct stat info = {};
    EXPECT_EQ(lstat("$$TEMP$$.$t$", &info), 0);
    unlink("$$TEMP$$.$t$");
    unlink("$$temp$$.$T$");
    rmdir("$$temp$$.$T$");
  }
  // A leftover of another user's that this run may not open: there is no
  // telling whether a run of his holds it. (The superuser may open any file,
  // so the run is another user's then.)
  WriteFile("$$TEMP$$.$T$", "another user's");
  chmod("$$TEMP$$.$T$", 0);
  chmod(".", 0777);
  const ChildOutcome outcome = RunInChild([] {
    if (geteuid() == 0 && (setgid(1002) != 0 || setuid(1001) != 0)) _exit(71);
    FileObject work = Bound("$$TEMP$$.$T$");
    FileObject keep = Bound("USERS.DAT");
    CreateHeldRecordFile(work, 4, keep, 5000);
    _exit(70);
  });
  EXPECT_EQ(outcome.exitCode, 5);
  chmod("$$TEMP$$.$T$", 0600);
  EXPECT_EQ(ReadFile("$$TEMP$$.$T$"), "another user's");
}

// Another run that takes the new file for a leftover between its making and
// its hold removes it: the run makes it again and holds that one.
TEST_F(HeldFileTest, AWorkFileTakenByAnotherRunBeforeItIsHeldIsMadeAgain) {
  WriteFile("USERS.DAT", "kept");
  const ChildOutcome outcome = RunInChild([] {
    static int made = 0;
    static int other = -1;
    InstallHost(testHost);
    testHost.createNewHook = [](const char* path, Handle* handle) {
      const int error = PlatformHost().create(path, CreateHow::kPrivate, handle);
      if (error == 0 && made++ == 0) {
        other = HoldAsAnotherRun(path);
        if (unlink(path) != 0) _exit(73);
      }
      return error;
    };
    FakeClock::Install([] {
      if (other >= 0) close(other);
      other = -1;
    });
    FileObject work = Bound("$$TEMP$$.$T$");
    FileObject keep = Bound("USERS.DAT");
    CreateHeldRecordFile(work, 4, keep, 5000);
    WriteRecord(work, "wxyz");
    struct stat held = {};
    struct stat named = {};
    if (made != 2 || fstat(posix::Fd(HoldHandleOf(work)), &held) != 0 ||
        stat("$$TEMP$$.$T$", &named) != 0 || held.st_ino != named.st_ino) {
      _exit(72);
    }
    _exit(0);
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(ReadFile("$$TEMP$$.$T$"), "wxyz");
}

// The replacement: the held work file takes the user file's place with its
// mode, through a link at the user file's name (which stays); a work file
// that is no longer at its name, or a user file that another program put in
// the place of the one held, is not replaced.
TEST_F(HeldFileTest, TheHeldWorkFileTakesThePlaceOnlyOfTheFileItWasMadeFrom) {
  struct Case {
    const char* name;
    const char* userName;
    void (*meanwhile)();
    int exitCode;
    const char* userFileAfter;
  } cases[] = {
      {"as made", "USERS.DAT", [] {}, 0, "new!"},
      {"through a link", "LINK.DAT", [] {}, 0, "new!"},
      {"the work file's name taken", "USERS.DAT", [] { rename("PLANTED", "$$TEMP$$.$T$"); }, 5,
       "old!"},
      {"the work file removed", "USERS.DAT", [] { unlink("$$TEMP$$.$T$"); }, 2, "old!"},
      {"the user file put elsewhere", "USERS.DAT", [] { rename("OTHER.DAT", "USERS.DAT"); }, 32,
       "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("USERS.DAT", "old!");
    chmod("USERS.DAT", 0640);
    symlink("USERS.DAT", "LINK.DAT");
    WriteFile("PLANTED", "evil");
    WriteFile("OTHER.DAT", "other");
    const ChildOutcome outcome = RunInChild([&c] {
      FileObject user = Bound(c.userName);
      FileObject work = Bound("$$TEMP$$.$T$");
      HoldBoundFile(user, 0);
      CreateHeldRecordFile(work, 4, user, 0);
      WriteRecord(work, "new!");
      CloseFileObject(work);
      c.meanwhile();
      ReplaceWithBoundFile(work, user);
      _exit(0);
    });
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(ReadFile("USERS.DAT"), c.userFileAfter);
    struct stat info = {};
    ASSERT_EQ(lstat("USERS.DAT", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    if (c.exitCode == 0) {
      EXPECT_EQ(info.st_mode & 07777, 0640u);
      ASSERT_EQ(lstat("LINK.DAT", &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode));
      EXPECT_FALSE(Exists("$$TEMP$$.$T$"));
    }
    for (const char* name : {"USERS.DAT", "LINK.DAT", "PLANTED", "OTHER.DAT", "$$TEMP$$.$T$"}) {
      unlink(name);
    }
  }
}

// A run that is not the superuser gives the new file the user file's group
// only when it is in that group; when it cannot find out, the file does not
// take the place.
TEST_F(HeldFileTest, ARunThatCannotTellItsGroupsLeavesTheUserFile) {
  SKIP_WITHOUT_TEST_SEAM();
  if (geteuid() != 0) GTEST_SKIP() << "a file in a group other than the run's needs root to make";
  WriteFile("USERS.DAT", "old!");
  chmod(".", 0777);
  ASSERT_EQ(chown("USERS.DAT", 1001, 1003), 0);
  const ChildOutcome outcome = RunInChild([] {
    if (setgid(1002) != 0 || setuid(1001) != 0) _exit(71);
    SetHostFaultPlan("InGroup.getgroups", 1, EIO);
    FileObject user = Bound("USERS.DAT");
    FileObject work = Bound("$$TEMP$$.$T$");
    HoldBoundFile(user, 0);
    CreateHeldRecordFile(work, 4, user, 0);
    WriteRecord(work, "new!");
    CloseFileObject(work);
    ReplaceWithBoundFile(work, user);
    _exit(0);
  });
  EXPECT_EQ(outcome.exitCode, 162);
  EXPECT_EQ(ReadFile("USERS.DAT"), "old!");
  EXPECT_EQ(ReadFile("$$TEMP$$.$T$"), "new!");
}

}  // namespace
