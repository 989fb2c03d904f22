// Holds on POSIX: flock on a descriptor of a regular file. The lock
// belongs to the open file description, so it goes with the file through a
// rename, lasts while any handle of that description is open, and the kernel
// drops it when the process ends, however it ends. Unlike a POSIX record
// lock, closing another handle of the same file elsewhere in the run does not
// drop it. Linux's NFS client carries flock on a regular file to the server as
// a whole-file lock, and a FUSE file system that forwards locks carries it to
// the file beneath; a lock on a directory stays on the client.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/error_numbers.h"
#include "common/host/posix/posix_host.h"

namespace qlt {

using namespace posix;

namespace {

int HostError() { return ErrorNumberFromErrno(errno); }

int OpenHold(const char* path, bool followLinks, int* handle) {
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

// One exclusive flock attempt, never waiting; `call` names it for the seam.
LockAttempt TryExclusive(int fd, const char* call, int* error) {
  for (;;) {
    if (!Fails(call) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return LockAttempt::kTaken;
    }
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockAttempt::kBusy;
    *error = HostError();
    return LockAttempt::kFailed;
  }
}

}  // namespace

int PosixHost::openHold(const char* path, bool followLinks, Handle* handle) {
  return GiveHandle(handle, [&](int* fd) { return OpenHold(path, followLinks, fd); });
}

LockAttempt PosixHost::tryHold(Handle handle, int* error) {
  return TryExclusive(Fd(handle), "Hold.flock", error);
}

}  // namespace qlt
