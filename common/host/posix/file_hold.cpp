// The file hold on POSIX: flock on a descriptor of the file. The hold belongs
// to the open file description, so it goes with the file through a rename,
// lasts while any handle of that description is open, and the kernel drops it
// when the process ends, however it ends. Unlike a POSIX record lock, closing
// another handle of the same file elsewhere in the run does not drop it.
#include "common/host/file_hold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "common/host/errors.h"
#include "common/host/posix/host_call.h"

namespace host {

namespace {

int HostError() { return ErrorNumberFromHost(errno); }

int Open(const char* path, bool followLinks, int* handle) {
  // A named pipe, a socket or a device is not opened at all: opening one may
  // wait, or do something to the device.
  struct stat info;
  const int status = followLinks ? stat(path, &info) : lstat(path, &info);
  if (Fails("Hold.stat") || status != 0) return HostError();
  if (!S_ISREG(info.st_mode)) return error::kAccessDenied;
  // For reading and writing where the run may, as a hold on some file systems
  // needs a handle that may write; otherwise for reading. Nothing is read or
  // written through it.
  const int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
  int fd = Fails("Hold.open") ? -1 : open(path, O_RDWR | flags);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY)) {
    fd = open(path, O_RDONLY | flags);
  }
  // A link put in the file's place since is no file to hold.
  if (fd < 0 && errno == ELOOP && !followLinks) return error::kAccessDenied;
  if (fd < 0) return HostError();
  // What was opened may have been put there after the look above.
  if (Fails("Hold.fstat") || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = S_ISREG(info.st_mode) ? HostError() : error::kAccessDenied;
    close(fd);
    return error;
  }
  *handle = fd;
  return 0;
}

LockAttempt TryHold(int handle, int* error) {
  for (;;) {
    if (!Fails("Hold.flock") && flock(handle, LOCK_EX | LOCK_NB) == 0) return LockAttempt::kTaken;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockAttempt::kBusy;
    *error = HostError();
    return LockAttempt::kFailed;
  }
}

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

const FileHoldOps kHostFileHoldOps = {Open, TryHold, Now, Pause};

FileHoldOps fileHoldOps = kHostFileHoldOps;

}  // namespace host
