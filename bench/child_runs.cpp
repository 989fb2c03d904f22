#include "bench/child_runs.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "benchmark: %s\n", what.c_str());
  std::exit(1);
}

ChildRun Finish(pid_t pid, Clock::time_point start) {
  ChildRun run;
  int status = 0;
  struct rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4");
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.peakKib = usage.ru_maxrss;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

ChildRun RunWithoutTerminal(std::vector<std::string> words, const std::string& directory,
                            const std::string& output) {
  std::vector<char*> argv = Argv(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const Clock::time_point start = Clock::now();
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) {
    Fail("cannot start " + words[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return Finish(pid, start);
}

ChildRun RunInTerminal(std::vector<std::string> words, const std::string& directory,
                       long* terminalBytes) {
  std::vector<char*> argv = Argv(words);
  struct winsize window = {};
  window.ws_col = 80;
  window.ws_row = 25;
  int master = -1;
  const Clock::time_point start = Clock::now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &window);
  if (pid < 0) Fail("forkpty");
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  static const char kQuery[] = "\x1b[6n";
  static const char kAnswer[] = "\x1b[25;1R";
  std::string head;
  bool answered = false;
  char bytes[65536];
  *terminalBytes = 0;
  for (;;) {
    const ssize_t got = read(master, bytes, sizeof bytes);
    if (got <= 0) break;
    *terminalBytes += got;
    if (!answered) {
      head.append(bytes, static_cast<std::size_t>(got));
      if (head.find(kQuery) != std::string::npos) {
        answered = write(master, kAnswer, sizeof kAnswer - 1) > 0;
      }
    }
  }
  ChildRun run = Finish(pid, start);
  close(master);
  return run;
}
