// The wall time of one gatebar LOCK as a door batch file runs it: started as
// a new process and waited for, on a free door and on a door in use, beside
// /bin/true started the same way, as the floor for any program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace {

// A scratch board: the quiz door, a node table, node 1's caller holding the
// door and node 2's caller asking for it.
class Board {
 public:
  Board() {
    char pattern[] = "/tmp/gatebar-bench-XXXXXX";
    path_ = mkdtemp(pattern);
    std::filesystem::create_directories(path_ + "/doors/quiz");
    Write("GATEBAR.CFG", "NODE1\\\r\nNODE2\\\r\n");
    Write("node1/PCBOARD.SYS", DropFile("JOHN SMITH", 1));
    Write("node2/PCBOARD.SYS", DropFile("MARY O'BRIEN", 2));
  }
  ~Board() { std::filesystem::remove_all(path_); }

  void Hold() const { Write("doors/quiz/GATEBAR.LOK", Field("JOHN SMITH") + '\x01' + "\r\n"); }
  void Free() const { std::filesystem::remove(path_ + "/doors/quiz/GATEBAR.LOK"); }
  const std::string& Path() const { return path_; }

 private:
  static std::string Field(const std::string& name) {
    std::string field = name;
    field.resize(25, ' ');
    return field;
  }
  static std::string DropFile(const std::string& name, char node) {
    std::string record(128, ' ');
    record.replace(84, 25, Field(name));
    record[111] = node;
    return record;
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path_ + "/" + name).parent_path());
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string path_;
};

// Starts the program in the board with standard output on /dev/null, as on
// the console, and waits for it; gives its exit code.
int RunOnce(const Board& board, const char* program, char* const* argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, board.Path().c_str());
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

char kGatebar[] = GATEBAR_PATH;
char kLock[] = "LOCK";
char kDoor[] = "doors/quiz";
char kNode2[] = "node2";
char* kLockArguments[] = {kGatebar, kLock, kDoor, kNode2, nullptr};

void BM_TrueProgram(benchmark::State& state) {
  Board board;
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  for (auto _ : state) benchmark::DoNotOptimize(RunOnce(board, program, argv));
}

void BM_LockFreeDoor(benchmark::State& state) {
  Board board;
  for (auto _ : state) {
    if (RunOnce(board, kGatebar, kLockArguments) != 0) state.SkipWithError("not installed");
    state.PauseTiming();
    board.Free();
    state.ResumeTiming();
  }
}

void BM_LockDoorInUse(benchmark::State& state) {
  Board board;
  board.Hold();
  for (auto _ : state) {
    if (RunOnce(board, kGatebar, kLockArguments) != 1) state.SkipWithError("not refused");
  }
}

BENCHMARK(BM_TrueProgram)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LockFreeDoor)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LockDoorInUse)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
