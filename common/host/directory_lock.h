// The host's advisory lock on a directory itself: runs that take it on the same
// directory go one at a time. It adds no file to the directory, and the host
// releases it when the handle is closed or the process ends in any way. One
// table of operations, so that a test can swap any entry.
#pragma once

#include <cstdint>

namespace host {

enum class LockAttempt { kTaken, kBusy, kFailed };

struct DirectoryLockOps {
  // Opens the directory (not a file in it) to lock it; gives 0 or an error
  // number.
  int (*open)(const char* directory, int* handle);
  // One attempt at the exclusive lock on the open directory, without waiting;
  // when it fails, `error` gets the error number.
  LockAttempt (*tryLock)(int handle, int* error);
  void (*close)(int handle);
  // A clock that only goes forward, in milliseconds, and a pause on it.
  std::int64_t (*now)();
  void (*pause)(int milliseconds);
};

// The table the layer calls; tests may change its entries.
extern DirectoryLockOps directoryLockOps;
// The host's own operations, to restore a swapped entry.
extern const DirectoryLockOps kHostDirectoryLockOps;

}  // namespace host
