// The turn: a directory at the turn's name holding one run's token. Runs take
// it one at a time, give it back at their end, take it over at once from a run
// of this machine that has ended, and from any run only once its token has
// stayed the same for the lease; a wait is bounded.
#include "common/turn_lock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <string>
#include <vector>

#include "common/host/posix/posix_host.h"
#include "common/installed_host.h"
#include "common/tests/layer_fixture.h"
#include "common/tool.h"

using namespace qlt;

namespace {

class TurnLockTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    mkdir("door", 0755);
  }
};

// The names in a directory, "." and ".." left out; none when it is not there.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A token's name: "TOKEN-", how often it was renewed, "-", the process's mark.
bool IsTokenName(const std::string& name) { return name.compare(0, 8, "TOKEN-0-") == 0; }

void WriteBytesAt(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A turn as another run would leave it: the directory with one token.
void PutTurn(const std::string& turn, const std::string& token) {
  mkdir(turn.c_str(), 0755);
  WriteBytesAt(turn + "/" + token, "");
}

// The token of a run on another machine, renewed `renewals` times.
std::string Remote(int renewals) {
  return "TOKEN-" + std::to_string(renewals) + "-ON.ANOTHER.MACHINE";
}

TextView Text(const char* text) {
  return TextView(reinterpret_cast<const std::uint8_t*>(text),
                  static_cast<int>(std::char_traits<char>::length(text)));
}

TEST_F(TurnLockTest, ATurnIsHeldUntilTheRunsEndAndThenGoes) {
  // The name is found regardless of case. While the run holds the turn, the
  // turn's directory holds its one token; taking it again waits for itself.
  const ChildOutcome outcome = RunInChild([] {
    if (!TakeTurn("DOOR\\GATEBAR.TRN", 1000)) _exit(20);
    const std::vector<std::string> names = Names("door/GATEBAR.TRN");
    if (names.size() != 1 || !IsTokenName(names[0])) _exit(21);
    if (Names("door").size() != 1) _exit(22);
    if (TakeTurn("door/GATEBAR.TRN", 0)) _exit(23);
    // A step renews the token: another name, still one.
    if (!KeepTurn()) _exit(24);
    const std::vector<std::string> renewed = Names("door/GATEBAR.TRN");
    if (renewed.size() != 1 || renewed[0].compare(0, 8, "TOKEN-1-") != 0) _exit(25);
  });
  EXPECT_EQ(outcome.exitCode, 0);
  // The run's end gave it back: nothing is left in the door.
  EXPECT_EQ(Names("door"), std::vector<std::string>{});
}

TEST_F(TurnLockTest, TheTurnOfAKilledRunOfThisMachineIsTakenAtOnce) {
  pid_t pid = fork();
  if (pid == 0) {
    if (TakeTurn("door/GATEBAR.TRN", 1000)) pause();
    _exit(1);
  }
  for (int i = 0; i < 400 && Names("door/GATEBAR.TRN").size() != 1; ++i) usleep(5000);
  ASSERT_EQ(Names("door/GATEBAR.TRN").size(), 1u);
  // Held by a live run: a short wait runs out.
  EXPECT_EQ(RunInChild([] { StopTool(TakeTurn("door/GATEBAR.TRN", 100) ? 1 : 0); }).exitCode, 0);
  // Killed, and not even reaped yet: its turn is taken well within a wait
  // shorter than the lease.
  kill(pid, SIGKILL);
  siginfo_t info;
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  EXPECT_EQ(RunInChild([] { StopTool(TakeTurn("door/GATEBAR.TRN", 2000) ? 0 : 1); }).exitCode, 0);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(Names("door"), std::vector<std::string>{});
}

TEST_F(TurnLockTest, AfterItsTurnWasTakenOverARunChangesNothingMore) {
  const ChildOutcome outcome = RunInChild([] {
    if (!TakeTurn("door/GATEBAR.TRN", 1000)) _exit(20);
    // Another run gives up this run's token, as it does once it has seen it
    // unchanged for the lease, and takes the turn itself.
    const std::vector<std::string> names = Names("door/GATEBAR.TRN");
    std::filesystem::remove_all("door/GATEBAR.TRN");
    PutTurn("door/GATEBAR.TRN", Remote(0));
    if (KeepTurn()) _exit(21);
  });
  EXPECT_EQ(outcome.exitCode, 0);
  // Its end left the other run's turn alone.
  EXPECT_EQ(Names("door/GATEBAR.TRN"), std::vector<std::string>{Remote(0)});
}

// A host on a clock that moves only when the layer pauses, whose processes
// all run on another machine (none is ever taken for gone), and which can
// renew the other run's token at every pause, as a run at work does.
class FakeHost : public PosixHost {
 public:
  std::int64_t clock = 0;  // nanoseconds
  std::vector<std::int64_t> pauses;
  std::function<void()> atPause;
  std::int64_t monotonicNanoseconds() override { return clock; }
  void pauseNanoseconds(std::int64_t nanoseconds) override {
    pauses.push_back(nanoseconds);
    clock += nanoseconds;
    if (atPause) atPause();
  }
  bool processGone(const char*) override { return false; }
};

TEST_F(TurnLockTest, AStoppedRunsTurnIsTakenOnlyAfterTheLeaseAndAWorkingRunsNever) {
  FakeHost fake;
  InstallHost(fake);
  struct Case {
    const char* name;
    int wait;
    bool renewing;  // the other run renews its token at every pause
    bool taken;
    std::int64_t atLeast;  // ms on the clock before the turn could be had (more than)
  } cases[] = {
      {"a wait shorter than the lease", 3000, false, false, 3000},
      {"a wait longer than the lease", 5000, false, true, 4000},
      {"a run at work, however long", 5000, true, false, 5000},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all("door/GATEBAR.TRN");
    PutTurn("door/GATEBAR.TRN", Remote(0));
    fake.clock = 1000000000;
    fake.pauses.clear();
    int renewals = 0;
    fake.atPause = [&] {
      const std::vector<std::string> names = Names("door/GATEBAR.TRN");
      if (!c.renewing || names.size() != 1) return;
      std::filesystem::rename("door/GATEBAR.TRN/" + names[0],
                              "door/GATEBAR.TRN/" + Remote(++renewals));
    };
    EXPECT_EQ(TakeTurn("door/GATEBAR.TRN", c.wait), c.taken) << c.name;
    std::int64_t waited = 0;
    for (std::int64_t pause : fake.pauses) {
      EXPECT_LE(pause, 16000000) << c.name;
      waited += pause;
    }
    EXPECT_GT(waited, c.atLeast * 1000000) << c.name;
    if (!c.taken) {
      EXPECT_LE(waited, std::int64_t{c.wait} * 1000000 + 1000) << c.name;
    }
    GiveBackTurn();
  }
  InstallHost(PlatformHost());
}

TEST_F(TurnLockTest, NoDirectoryMeansNothingToWaitFor) {
  PutTurn("door/GATEBAR.TRN", Remote(0));
  // Each of these names a directory that is not there (a drive letter names
  // none on this host), so the answer comes at once, holding nothing.
  for (const char* name : {"missing/GATEBAR.TRN", "C:\\DOOR\\GATEBAR.TRN", "door/missing/X"}) {
    EXPECT_EQ(RunInChild([name] { StopTool(TakeTurn(Text(name), 100) ? 0 : 1); }).exitCode, 0)
        << name;
  }
  // A bare name is in the current directory, which is there.
  EXPECT_EQ(RunInChild([] { StopTool(TakeTurn("GATEBAR.TRN", 100) ? 0 : 1); }).exitCode, 0);
  EXPECT_EQ(Names("."), (std::vector<std::string>{"door"}));
}

// The turn's directory and token are open to the classes that may write the
// door's directory, whatever the umask, so that whoever may write the door
// may also give up a dead run's turn, and nobody else can touch it.
TEST_F(TurnLockTest, TheTurnIsOpenToTheDirectorysWritersAlone) {
  struct Case {
    mode_t directory;
    mode_t turn;
    mode_t token;
  } cases[] = {{0755, 0700, 0600},
               {0775, 0770, 0660},
               {0777, 0777, 0666},
               {0757, 0707, 0606},
               {01777, 0777, 0666}};
  for (const Case& c : cases) {
    mkdir("shared", 0700);
    chmod("shared", c.directory);
    const ChildOutcome outcome = RunInChild([] {
      umask(077);
      if (!TakeTurn("shared/GATEBAR.TRN", 100)) _exit(20);
      struct stat turn;
      struct stat token;
      const std::vector<std::string> names = Names("shared/GATEBAR.TRN");
      if (names.size() != 1 || stat("shared/GATEBAR.TRN", &turn) != 0 ||
          stat(("shared/GATEBAR.TRN/" + names[0]).c_str(), &token) != 0) {
        _exit(21);
      }
      std::printf("%o %o", turn.st_mode & 07777, token.st_mode & 07777);
      std::fflush(stdout);
    });
    char expected[32];
    std::snprintf(expected, sizeof expected, "%o %o", c.turn, c.token);
    EXPECT_EQ(outcome.output, expected) << std::oct << c.directory;
    EXPECT_EQ(Names("shared"), std::vector<std::string>{}) << std::oct << c.directory;
    rmdir("shared");
  }
}

// Anything at the turn's name that no run of the tools made ends the run
// with 5 and is left as it was; a plain file, the turn file of an earlier
// release, gives way.
TEST_F(TurnLockTest, AnythingButATurnAtItsNameEndsTheRun) {
  WriteFile("target", "kept");
  struct Case {
    const char* name;
    std::function<void()> put;
    int exitCode;
  } cases[] = {
      {"a link to a file", [] { symlink("../target", "door/GATEBAR.TRN"); }, 5},
      {"a link to nothing", [] { symlink("../nowhere", "door/GATEBAR.TRN"); }, 5},
      {"a named pipe", [] { mkfifo("door/GATEBAR.TRN", 0666); }, 5},
      {"a socket",
       [] {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "door/GATEBAR.TRN");
         bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
         close(fd);
       },
       5},
      {"a directory of the sysop's", [] { PutTurn("door/GATEBAR.TRN", "README"); }, 5},
      {"an earlier release's turn file", [] { WriteBytesAt("door/GATEBAR.TRN", ""); }, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all("door/GATEBAR.TRN");
    c.put();
    EXPECT_EQ(RunInChild([] { StopTool(TakeTurn("door/GATEBAR.TRN", 100) ? 0 : 1); }).exitCode,
              c.exitCode)
        << c.name;
    EXPECT_EQ(Names("door").size(), c.exitCode == 0 ? 0u : 1u) << c.name;
  }
  EXPECT_EQ(ReadFile("target"), "kept");
  EXPECT_FALSE(Exists("nowhere"));
}

}  // namespace
