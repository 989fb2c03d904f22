// The turn lock on POSIX: flock on a descriptor of a regular file opened for
// writing. The lock belongs to the open descriptor, so it lasts while the
// descriptor is open and the kernel drops it when the process ends, however it
// ends. Linux's NFS client carries flock on a regular file to the server as a
// whole-file lock, and a FUSE file system that forwards locks carries it to
// the file beneath; a lock on a directory stays on the client.
#include "common/host/turn_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/host/errors.h"
#include "common/host/paths.h"
#include "common/host/name_ops.h"

namespace host {

namespace {

int Open(const char* path, int* handle) {
  int fd = -1;
  bool created = false;
  int error = nameOps.createOrOpen(path, &fd, &created);
  if (error != 0) return error;
  if (created) error = nameOps.shareLike(fd, DirectoryOfPath(path).c_str(), true);
  if (error != 0) {
    close(fd);
    return error;
  }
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

const TurnLockOps kHostTurnLockOps = {Open, TryLock, Close, Now, Pause};

TurnLockOps turnLockOps = kHostTurnLockOps;

}  // namespace host
