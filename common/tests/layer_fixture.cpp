#include "common/tests/layer_fixture.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/installed_host.h"
#include "common/tool.h"

using namespace qlt;

void LayerTest::SetUp() {
  sandbox_ = std::make_unique<test_support::Sandbox>();
  directory_ = sandbox_->Path();
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(directory_);
  InstallHost(PlatformHost());
}

void LayerTest::TearDown() {
  InstallHost(PlatformHost());
  std::filesystem::current_path(previous_);
  sandbox_.reset();
}

namespace {

// The host in memory while a test of that host runs; none otherwise.
MemoryHost* memoryHost = nullptr;

}  // namespace

void BothHostsTest::SetUp() {
  LayerTest::SetUp();
  if (GetParam() == TestHost::kMemory) {
    static MemoryHost host;
    host.Reset();
    memoryHost = &host;
    InstallHost(host);
  }
}

void BothHostsTest::TearDown() {
  memoryHost = nullptr;
  LayerTest::TearDown();
}

std::string HostName(const ::testing::TestParamInfo<TestHost>& info) {
  return info.param == TestHost::kMemory ? "Memory" : "Platform";
}

void LayerTest::WriteFile(const std::string& name, const std::string& bytes) {
  if (memoryHost != nullptr) {
    const auto files = memoryHost->Files();
    const auto found = files.find(name);
    memoryHost->AddFile(name, bytes, found != files.end() && found->second.readOnly);
    return;
  }
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string LayerTest::ReadFile(const std::string& name) {
  if (memoryHost != nullptr) {
    const auto files = memoryHost->Files();
    const auto found = files.find(name);
    return found == files.end() ? std::string() : found->second.bytes;
  }
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool LayerTest::Exists(const std::string& name) {
  if (memoryHost != nullptr) return memoryHost->Files().count(name) > 0;
#if defined(_WIN32)
  return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat info;
  return lstat(name.c_str(), &info) == 0;
#endif
}

void LayerTest::MakeDirectory(const std::string& name) {
  if (memoryHost != nullptr) {
    memoryHost->AddDirectory(name);
    return;
  }
#if defined(_WIN32)
  CreateDirectoryA(name.c_str(), nullptr);
#else
  mkdir(name.c_str(), 0755);
#endif
}

void LayerTest::MakeReadOnly(const std::string& name) {
  if (memoryHost != nullptr) {
    memoryHost->AddFile(name, ReadFile(name), true);
    return;
  }
#if defined(_WIN32)
  SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY);
#else
  chmod(name.c_str(), 0444);
#endif
}

namespace {

const std::function<void()>* childBody = nullptr;

void RunChildBody() { (*childBody)(); }

}  // namespace

#if defined(_WIN32)
// Windows has no fork: the run is made in this process, which a run leaves
// to go on (RunTool gives the exit code), with standard output a file of its
// own meanwhile.
ChildOutcome RunInChild(const std::function<void()>& body, const char* standardOutput,
                        const std::function<void()>& beforeStart) {
  const std::string capture = standardOutput != nullptr ? standardOutput : "qlt-child.out";
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE file = CreateFileA(
      capture.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
      standardOutput != nullptr ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, file);
  // The host in memory keeps standard output itself, from run to run.
  const std::size_t kept = memoryHost != nullptr ? memoryHost->StandardOutput().size() : 0;
  if (beforeStart) beforeStart();
  char name[] = "tool";
  char* argv[] = {name, nullptr};
  childBody = &body;
  ChildOutcome outcome{RunTool(1, argv, ConsoleKind::kStandardOutput, RunChildBody), ""};
  SetStdHandle(STD_OUTPUT_HANDLE, previous);
  CloseHandle(file);
  if (memoryHost != nullptr) {
    outcome.output = memoryHost->StandardOutput().substr(kept);
  } else if (standardOutput == nullptr) {
    std::ifstream in(capture, std::ios::binary);
    outcome.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (standardOutput == nullptr) DeleteFileA(capture.c_str());
  return outcome;
}
#else
ChildOutcome RunInChild(const std::function<void()>& body, const char* standardOutput,
                        const std::function<void()>& beforeStart) {
  char capture[] = "/tmp/qlt-child-XXXXXX";
  int captureFd = mkstemp(capture);
  // The child must not inherit text the test runner still buffers.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    int target = standardOutput ? open(standardOutput, O_WRONLY) : captureFd;
    dup2(target, STDOUT_FILENO);
    if (beforeStart) beforeStart();
    char name[] = "tool";
    char* argv[] = {name, nullptr};
    childBody = &body;
    const int exitCode = RunTool(1, argv, ConsoleKind::kStandardOutput, RunChildBody);
    // The host in memory keeps standard output itself.
    if (memoryHost != nullptr) {
      const std::string& output = memoryHost->StandardOutput();
      if (write(STDOUT_FILENO, output.data(), output.size()) < 0) _exit(99);
    }
    _exit(exitCode);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildOutcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ""};
  std::ifstream in(capture, std::ios::binary);
  outcome.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  close(captureFd);
  unlink(capture);
  return outcome;
}
#endif
