// The host's advisory hold on a file: runs that hold the same file go one at
// a time. The hold is on the file itself, not on its name, so it goes with the
// file when the file is renamed, and the host drops it when the last handle
// of the hold is closed or the process ends in any way. Only the runs of the
// tools that take it respect it; nothing else is kept out. One table of
// operations, so that a test can swap any entry.
#pragma once

#include <cstdint>

#include "common/host/turn_lock.h"

namespace host {

struct FileHoldOps {
  // Opens the file `path` names to hold it, never waiting and never reading
  // or writing it; a symbolic link is followed only when `followLinks` is
  // set. Only a regular file is opened: anything else gives 5, and a named
  // pipe, a socket or a device is not even opened.
  int (*open)(const char* path, bool followLinks, int* handle);
  // One attempt at the exclusive hold on an open file, without waiting; when
  // it fails, `error` gets the error number.
  LockAttempt (*tryHold)(int handle, int* error);
  // A clock that only goes forward, in milliseconds, and a pause on it.
  std::int64_t (*now)();
  void (*pause)(int milliseconds);
};

// The table the layer calls; tests may change its entries.
extern FileHoldOps fileHoldOps;
// The host's own operations, to restore a swapped entry.
extern const FileHoldOps kHostFileHoldOps;

}  // namespace host
