// Runs a program and writes its peak resident memory (KiB) to a file. The
// program is started from this small process, not from the benchmark: a
// program started from a large one would count that one's memory as its own,
// as the system takes the memory of the process it replaced into the peak.
//   qlt_peak figure-file program [argument...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return 126;
  std::FILE* figure = std::fopen(argv[1], "w");
  if (figure == nullptr) return 126;
  std::fprintf(figure, "%ld\n", usage.ru_maxrss);
  std::fclose(figure);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
