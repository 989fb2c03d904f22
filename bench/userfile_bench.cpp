// The user file tools against their floor. Each program runs as a sysop's
// script would run it, with no terminal, on a user file of 10,000 or 1,000,000
// records (one in fifty damaged); beside it a plain loop does the same system
// calls per record: qlzero's read and write back of each record, recmend's read
// of each record, write of each sound one and a 128-byte buffer of lines for
// the dropped ones, then the flush, the replacement and the directory flush.
// The programs' peak memory (maximum resident set) is reported as a counter.
//
//   cmake --preset bench
//   cmake --build build-bench && build-bench/bench/userfile_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "userfile/user_record.h"

using qlt::userfile::UserRecord;

namespace {

using qlt::userfile::ClearResetFields;
using qlt::userfile::IsSoundRecord;

constexpr int kDamagedEvery = 50;
constexpr char kDeletedLine[] = "*** User Record Deleted ***\r\n";

void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// A directory of its own for each size, holding the master copy of the user
// file and the working copy the runs change. The master copy stays on disk, so
// that this process stays small: a program forked from it starts out with its
// resident memory, which would show in the program's peak.
class Workspace {
 public:
  explicit Workspace(std::int64_t records) {
    char pattern[] = "/tmp/qlt-userfile-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Fail("mkdtemp");
    directory_ = pattern;
    WriteMaster(records);
    Restore();
  }
  ~Workspace() {
    for (const char* name : {"MASTER.USR", "QUIZLOT.USR", "$$TEMP$$.$T$", "out.txt"}) {
      unlink(PathOf(name).c_str());
    }
    rmdir(directory_.c_str());
  }

  const std::string& Directory() const { return directory_; }
  std::string PathOf(const char* name) const { return directory_ + "/" + name; }

  // Puts the master copy back as the user file.
  void Restore() const {
    const int from = open(PathOf("MASTER.USR").c_str(), O_RDONLY);
    const int to = open(PathOf("QUIZLOT.USR").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    struct stat info;
    if (from < 0 || to < 0 || fstat(from, &info) != 0) Fail("open");
    for (off_t left = info.st_size; left > 0;) {
      const ssize_t copied =
          copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(left), 0);
      if (copied <= 0) Fail("copy_file_range");
      left -= copied;
    }
    close(from);
    close(to);
  }

 private:
  // Every record's bytes differ; every fiftieth record is damaged.
  void WriteMaster(std::int64_t records) const {
    const int fd = open(PathOf("MASTER.USR").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fail("open");
    UserRecord record;
    for (std::int64_t i = 0; i < records; ++i) {
      for (int offset = 0; offset < UserRecord::kSize; ++offset) {
        record.bytes[offset] = static_cast<std::uint8_t>(i * 7 + offset);
      }
      record.bytes[0] = i % kDamagedEvery == kDamagedEvery - 1 ? 0 : 25;
      if (write(fd, record.bytes, UserRecord::kSize) != UserRecord::kSize) Fail("write");
    }
    close(fd);
  }

  std::string directory_;
};

Workspace& WorkspaceFor(std::int64_t records) {
  // Removed with their files when the benchmark ends.
  static std::map<std::int64_t, std::unique_ptr<Workspace>> workspaces;
  std::unique_ptr<Workspace>& workspace = workspaces[records];
  if (!workspace) workspace = std::make_unique<Workspace>(records);
  return *workspace;
}

// Runs a program in the workspace in a session of its own (no terminal), its
// standard output to out.txt and its standard error discarded. Gives its peak
// resident memory in KiB.
long RunProgram(const char* program, const std::vector<const char*>& arguments,
                const Workspace& workspace) {
  const std::string out = workspace.PathOf("out.txt");
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    setsid();
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nullFd = open("/dev/null", O_RDWR);
    if (outFd < 0 || nullFd < 0 || chdir(workspace.Directory().c_str()) != 0) _exit(126);
    dup2(nullFd, STDIN_FILENO);
    dup2(outFd, STDOUT_FILENO);
    dup2(nullFd, STDERR_FILENO);
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", program, status);
    std::exit(1);
  }
  return usage.ru_maxrss;
}

// qlzero's system calls per record, in a plain loop: read the record, write
// it back with its reset fields at zero.
void ResetFloor(const Workspace& workspace) {
  const int fd = open(workspace.PathOf("QUIZLOT.USR").c_str(), O_RDWR);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) Fail("open");
  const off_t count = info.st_size / UserRecord::kSize;
  UserRecord record;
  for (off_t n = 0; n < count; ++n) {
    if (pread(fd, record.bytes, UserRecord::kSize, n * UserRecord::kSize) != UserRecord::kSize) {
      Fail("pread");
    }
    ClearResetFields(record);
    if (pwrite(fd, record.bytes, UserRecord::kSize, n * UserRecord::kSize) != UserRecord::kSize) {
      Fail("pwrite");
    }
  }
  close(fd);
}

// recmend's system calls per record, in a plain loop: read each record, write
// the sound ones to the temporary file, put a line for each dropped one in a
// 128-byte buffer written out when full; then flush the temporary file, put it
// in the user file's place and flush the directory.
void RepairFloor(const Workspace& workspace) {
  const std::string temporary = workspace.PathOf("$$TEMP$$.$T$");
  const std::string userFile = workspace.PathOf("QUIZLOT.USR");
  const int outFd = open(workspace.PathOf("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int tempFd = open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
  const int userFd = open(userFile.c_str(), O_RDWR);
  struct stat info;
  if (outFd < 0 || tempFd < 0 || userFd < 0 || fstat(userFd, &info) != 0) Fail("open");
  const off_t count = info.st_size / UserRecord::kSize;
  char lines[128];
  int fill = 0;
  off_t written = 0;
  UserRecord record;
  for (off_t n = 0; n < count; ++n) {
    if (pread(userFd, record.bytes, UserRecord::kSize, n * UserRecord::kSize) !=
        UserRecord::kSize) {
      Fail("pread");
    }
    if (IsSoundRecord(record)) {
      if (pwrite(tempFd, record.bytes, UserRecord::kSize, written) != UserRecord::kSize) {
        Fail("pwrite");
      }
      written += UserRecord::kSize;
      continue;
    }
    for (const char* p = kDeletedLine; *p != '\0'; ++p) {
      lines[fill++] = *p;
      if (fill == sizeof lines) {
        if (write(outFd, lines, sizeof lines) != sizeof lines) Fail("write");
        fill = 0;
      }
    }
  }
  if (fsync(tempFd) != 0) Fail("fsync");
  close(tempFd);
  close(userFd);
  if (rename(temporary.c_str(), userFile.c_str()) != 0) Fail("rename");
  const int directoryFd = open(workspace.Directory().c_str(), O_RDONLY | O_DIRECTORY);
  if (directoryFd < 0 || fsync(directoryFd) != 0) Fail("fsync directory");
  close(directoryFd);
  if (fill > 0 && write(outFd, lines, static_cast<std::size_t>(fill)) != fill) Fail("write");
  close(outFd);
}

void Report(benchmark::State& state, long peakKib) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  if (peakKib > 0) state.counters["peak_rss_kib"] = static_cast<double>(peakKib);
}

void BM_QlzeroProgram(benchmark::State& state) {
  const Workspace& workspace = WorkspaceFor(state.range(0));
  long peak = 0;
  for (auto _ : state) peak = std::max(peak, RunProgram(QLZERO_PATH, {}, workspace));
  Report(state, peak);
}

void BM_QlzeroFloor(benchmark::State& state) {
  const Workspace& workspace = WorkspaceFor(state.range(0));
  for (auto _ : state) ResetFloor(workspace);
  Report(state, 0);
}

void BM_RecmendProgram(benchmark::State& state) {
  const Workspace& workspace = WorkspaceFor(state.range(0));
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    workspace.Restore();
    state.ResumeTiming();
    peak = std::max(peak, RunProgram(RECMEND_PATH, {"QUIZLOT.USR"}, workspace));
  }
  Report(state, peak);
}

void BM_RecmendFloor(benchmark::State& state) {
  const Workspace& workspace = WorkspaceFor(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    workspace.Restore();
    state.ResumeTiming();
    RepairFloor(workspace);
  }
  Report(state, 0);
}

BENCHMARK(BM_QlzeroProgram)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QlzeroFloor)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecmendProgram)
    ->Arg(10000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RecmendFloor)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
