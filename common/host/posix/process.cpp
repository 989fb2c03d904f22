#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/host/host_errors.h"
#include "common/host/posix/posix_host.h"

namespace qlt {

using namespace posix;

namespace {

volatile sig_atomic_t breakRequested = 0;

void NoteBreak(int) { breakRequested = 1; }

// `done` counts the bytes that reached the file, whatever failed.
int WriteAll(int fd, const std::uint8_t* bytes, int count, int* done) {
  *done = 0;
  while (*done < count) {
    ssize_t put = write(fd, bytes + *done, static_cast<size_t>(count - *done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return ErrorNumberFromErrno(errno);
    if (put == 0) return error::kDiskWrite;
    *done += static_cast<int>(put);
  }
  return 0;
}

}  // namespace

void PosixHost::ignoreBrokenPipe() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

int PosixHost::keepStandardHandlesOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, as the lower ones are open.
    int opened = Fails("KeepStandardHandlesOpen.open")
                     ? -1
                     : ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) return ErrorNumberFromErrno(errno);
    if (opened != fd) {
      const bool moved = !Fails("KeepStandardHandlesOpen.dup2") && dup2(opened, fd) == fd;
      const int error = moved ? 0 : ErrorNumberFromErrno(errno);
      ::close(opened);
      if (error != 0) return error;
    }
  }
  return 0;
}

int PosixHost::commandTail(int argc, char** argv, std::uint8_t* tail, int capacity) {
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

OutputKind PosixHost::standardOutputKind() {
  struct stat info;
  if (fstat(STDOUT_FILENO, &info) != 0) return OutputKind::kFile;
  if (S_ISCHR(info.st_mode)) {
    return isatty(STDOUT_FILENO) == 1 ? OutputKind::kTerminal : OutputKind::kDevice;
  }
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ? OutputKind::kPipe : OutputKind::kFile;
}

int PosixHost::writeStandardOutput(const std::uint8_t* bytes, int count, int* put) {
  *put = 0;
  if (Fails("WriteStandardOutput.write")) return ErrorNumberFromErrno(errno);
  return WriteAll(STDOUT_FILENO, bytes, count, put);
}

int PosixHost::writeStandardError(const std::uint8_t* bytes, int count) {
  int put = 0;
  return WriteAll(STDERR_FILENO, bytes, count, &put);
}

void PosixHost::watchBreak() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = NoteBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool PosixHost::breakPending() { return breakRequested != 0; }

std::int64_t PosixHost::monotonicNanoseconds() {
  // Whole seconds and nanoseconds, as the system keeps them: nothing is cut
  // from the reading.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void PosixHost::pauseNanoseconds(std::int64_t nanoseconds) {
  if (nanoseconds <= 0) return;
  struct timespec pause = {static_cast<time_t>(nanoseconds / 1000000000),
                           static_cast<long>(nanoseconds % 1000000000)};
  // An interruption (the break key) ends the pause early; the caller looks at
  // the clock and the break request itself.
  nanosleep(&pause, nullptr);
}

std::uint32_t PosixHost::processNumber() { return static_cast<std::uint32_t>(getpid()); }

Host& PlatformHost() {
  static PosixHost host;
  return host;
}

}  // namespace qlt
