// Holds on POSIX.
//
// A hold is a write lock on one byte of the file, 2^63 - 2, where no file
// reaches, taken as an open file description lock (F_OFD_SETLK). The system
// grants a write lock only through a descriptor open for writing, so only one
// who may write the file can take it: flock would not do, as anyone who may
// read a file can take flock on it, shared or exclusive, and so hold off every
// run for as long as he liked. One who may only read can still take a read
// lock on that byte (or on the whole file, which covers it), and a read lock
// keeps a write lock out; but the system tells which kind of lock stands in
// the way, and a read lock is never a run's, so a run does not wait for it.
// Nor does it take the hold then: while a reader's lock stands on the byte no
// run can take the hold, and runs that meet then are not kept apart by it.
//
// Like flock, and unlike a classic record lock, the lock belongs to the open
// file description: closing another descriptor of the same file elsewhere in
// the run does not drop it, it lasts until the process ends, and the kernel
// drops it then, however the process ends. Locks on flock's side and on this
// side are apart on a local file system and through a FUSE file system that
// forwards locks, so a reader's flock does not touch a hold at all; Linux's
// NFS client carries both to the server as record locks, where a reader's
// flock becomes a read lock on the whole file, which a run finds to be a
// reader's. (bindfs forwards a record lock as a lock of its own process, so
// the runs through one bindfs mount are not kept apart by it, where runs
// through two mounts, or through NFS, are.) The lock covers no byte of the
// data, so it keeps nobody from reading or writing any record, nor from
// locking one (as a DOS program's file sharing does).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/host/host_errors.h"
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
  // For reading and writing where the run may, as only a descriptor open for
  // writing can take the hold's lock; otherwise for reading, which can still
  // tell who holds the file. Nothing is read or written through it.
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

// The lock's own calls: the open file description's (Linux, and the latest
// POSIX). A system without them takes the classic record lock, which is the
// process's: it holds runs apart all the same, but a run that closes another
// descriptor of the held file gives it up, and a run never finds its own
// lock in its way.
#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
constexpr int kGetLock = F_OFD_GETLK;
#else
constexpr int kSetLock = F_SETLK;
constexpr int kGetLock = F_GETLK;
#endif

// The hold's lock: one byte where no file reaches.
constexpr off_t kHoldByte = 0x7FFFFFFFFFFFFFFE;

struct flock HoldLock(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kHoldByte;
  lock.l_len = 1;
  return lock;
}

// How often an attempt takes the lock again when the lock in its way has gone
// by the time it asks whose it was.
constexpr int kAttemptsWhenTheHolderLetGo = 3;

HoldAttempt TryHold(int fd, int* error) {
  // A descriptor open for reading only cannot take the lock (EBADF), but it
  // can still ask whose lock is there.
  bool mayWrite = true;
  for (int attempt = 1;; ++attempt) {
    if (mayWrite) {
      struct flock lock = HoldLock(F_WRLCK);
      if (!Fails("Hold.fcntl") && fcntl(fd, kSetLock, &lock) == 0) return HoldAttempt::kTaken;
      if (errno == EINTR) continue;
      mayWrite = errno != EBADF;
      if (mayWrite && errno != EAGAIN && errno != EACCES) {
        *error = HostError();
        return HoldAttempt::kFailed;
      }
    }
    // Whose lock is in the way: a write lock is one who may write the file;
    // a read lock (of one or of several) is never a run's.
    struct flock holder = HoldLock(F_WRLCK);
    if (Fails("Hold.getlk") || fcntl(fd, kGetLock, &holder) != 0) {
      *error = HostError();
      return HoldAttempt::kFailed;
    }
    if (holder.l_type == F_WRLCK) return HoldAttempt::kBusy;
    if (holder.l_type == F_RDLCK || !mayWrite) return HoldAttempt::kInTheWay;
    // Gone by now: try again, a few times, then leave it to the wait.
    if (attempt == kAttemptsWhenTheHolderLetGo) return HoldAttempt::kBusy;
  }
}

}  // namespace

int PosixHost::openHold(const char* path, bool followLinks, Handle* handle) {
  return GiveHandle(handle, [&](int* fd) { return OpenHold(path, followLinks, fd); });
}

HoldAttempt PosixHost::tryHold(Handle handle, int* error) { return TryHold(Fd(handle), error); }

}  // namespace qlt
