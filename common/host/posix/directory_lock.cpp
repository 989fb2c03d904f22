// The directory lock on POSIX: flock on a descriptor of the directory itself.
// The lock belongs to the open descriptor, so it lasts while the descriptor is
// open and the kernel drops it when the process ends, however it ends.
#include "common/host/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "common/host/errors.h"

namespace host {

namespace {

int Open(const char* directory, int* handle) {
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrorNumberFromHost(errno);
  *handle = fd;
  return 0;
}

LockAttempt TryLock(int handle, int* error) {
  for (;;) {
    if (flock(handle, LOCK_EX | LOCK_NB) == 0) return LockAttempt::kTaken;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockAttempt::kBusy;
    *error = ErrorNumberFromHost(errno);
    return LockAttempt::kFailed;
  }
}

void Close(int handle) { close(handle); }

std::int64_t Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Pause(int milliseconds) {
  struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // An interruption (the break key) ends the pause early; the caller looks at
  // the clock and the break request itself.
  nanosleep(&pause, nullptr);
}

}  // namespace

const DirectoryLockOps kHostDirectoryLockOps = {Open, TryLock, Close, Now, Pause};

DirectoryLockOps directoryLockOps = kHostDirectoryLockOps;

}  // namespace host
