#include "common/tests/layer_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/tool.h"

#include "common/host/host.h"

using namespace qlt;

void LayerTest::SetUp() {
  char pattern[] = "/tmp/qlt-layer-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  directory_ = pattern;
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(directory_);
  InstallHost(PlatformHost());
}

void LayerTest::TearDown() {
  InstallHost(PlatformHost());
  std::filesystem::current_path(previous_);
  std::filesystem::remove_all(directory_);
}

void LayerTest::WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string LayerTest::ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool LayerTest::Exists(const std::string& name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0;
}

void LayerTest::MakeReadOnly(const std::string& name) { chmod(name.c_str(), 0444); }

namespace {

const std::function<void()>* childBody = nullptr;

void RunChildBody() { (*childBody)(); }

}  // namespace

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
    _exit(RunTool(1, argv, ConsoleKind::kStandardOutput, RunChildBody));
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
