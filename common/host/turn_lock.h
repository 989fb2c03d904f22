// The host's advisory lock on a turn file: runs that take it on the same file
// go one at a time, on one machine or on several sharing it over a network
// file system. The host releases it when the handle is closed or the process
// ends in any way. One table of operations, so that a test can swap any entry.
#pragma once

#include <cstdint>

namespace host {

enum class LockAttempt { kTaken, kBusy, kFailed };

struct TurnLockOps {
  // Opens the turn file for writing, never through a link, creating it when
  // it is not there, readable and writable only by the classes that may
  // write its directory. Gives 0, 2 or 3 when its directory is not there, 5
  // when the name is a link or no regular file, or another error number.
  int (*open)(const char* path, int* handle);
  // One attempt at the exclusive lock on the open file, without waiting;
  // when it fails, `error` gets the error number.
  LockAttempt (*tryLock)(int handle, int* error);
  void (*close)(int handle);
  // A clock that only goes forward, in milliseconds, and a pause on it.
  std::int64_t (*now)();
  void (*pause)(int milliseconds);
};

// The table the layer calls; tests may change its entries.
extern TurnLockOps turnLockOps;
// The host's own operations, to restore a swapped entry.
extern const TurnLockOps kHostTurnLockOps;

}  // namespace host
