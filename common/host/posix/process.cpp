#include "common/host/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/host/errors.h"
#include "common/host/posix/host_call.h"

namespace host {

namespace {

volatile sig_atomic_t breakRequested = 0;

void NoteBreak(int) { breakRequested = 1; }

int WriteAll(int fd, const std::uint8_t* bytes, int count) {
  int done = 0;
  while (done < count) {
    ssize_t put = write(fd, bytes + done, static_cast<size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return ErrorNumberFromHost(errno);
    if (put == 0) return error::kDiskWrite;
    done += static_cast<int>(put);
  }
  return 0;
}

}  // namespace

void IgnoreBrokenPipe() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

int KeepStandardHandlesOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, as the lower ones are open.
    int opened = Fails("KeepStandardHandlesOpen.open")
                     ? -1
                     : open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) return ErrorNumberFromHost(errno);
    if (opened != fd) {
      const bool moved = !Fails("KeepStandardHandlesOpen.dup2") && dup2(opened, fd) == fd;
      const int error = moved ? 0 : ErrorNumberFromHost(errno);
      close(opened);
      if (error != 0) return error;
    }
  }
  return 0;
}

int CommandTail(int argc, char** argv, std::uint8_t* tail, int capacity) {
  int length = 0;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      if (length < capacity) tail[length] = ' ';
      ++length;
    }
    for (const char* p = argv[i]; *p != '\0'; ++p) {
      if (length < capacity) tail[length] = static_cast<std::uint8_t>(*p);
      ++length;
    }
  }
  return length;
}

bool StandardOutputIsCharacterDevice() {
  struct stat info;
  return fstat(STDOUT_FILENO, &info) == 0 && S_ISCHR(info.st_mode);
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

int WriteStandardOutput(const std::uint8_t* bytes, int count) {
  return WriteAll(STDOUT_FILENO, bytes, count);
}

int WriteStandardError(const std::uint8_t* bytes, int count) {
  return WriteAll(STDERR_FILENO, bytes, count);
}

void WatchBreak() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = NoteBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool BreakPending() { return breakRequested != 0; }

void EndProcess(int exitCode) {
#if defined(QLT_END_PROCESS_BY_EXCEPTION)
  throw ProcessEnd{exitCode};
#else
  _exit(exitCode);
#endif
}

}  // namespace host
