// A file held as the reset and the repair hold it, for the tests of holds: a
// write lock on one byte where no file reaches (2^63 - 2), as an open file
// description lock, which only a descriptor open for writing can take.
// Whether a run holds a file, as another run finds out: a write lock there.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace test_support {

inline constexpr off_t kHoldByte = 0x7FFFFFFFFFFFFFFE;

inline struct flock HoldByteLock(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kHoldByte;
  lock.l_len = 1;
  return lock;
}

// Holds the file at `path` as a run would, until the descriptor it gives is
// closed (in every process that has a copy: it is not handed on to programs
// started meanwhile); -1 when it cannot be opened for writing or another
// holds it.
inline int HoldLikeARun(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock = HoldByteLock(F_WRLCK);
  if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Whether one who may write the file holds it now.
inline bool HeldByARun(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock holder = HoldByteLock(F_WRLCK);
  const bool held = fcntl(fd, F_OFD_GETLK, &holder) == 0 && holder.l_type == F_WRLCK;
  close(fd);
  return held;
}

}  // namespace test_support
