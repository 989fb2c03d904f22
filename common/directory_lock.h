// Putting runs in order on one directory: the runs of a tool on several nodes
// that share a directory's files take its lock first and so go one at a time,
// each from the moment it has the lock to the end of its process. The lock
// adds no file to the directory, and the host drops it when a process ends,
// however it ends, so a run that dies never blocks the next one.
#pragma once

#include "common/counted_string.h"
#include "common/location.h"

// Takes the lock on the directory that holds the file named by `path` (found
// as the file operations find names), waiting at
// most `waitMilliseconds` while another run holds it. Gives true once it is
// held for the rest of the process; false when the wait ran out, and then
// nothing is held.
//
// When that directory is not there, there is nothing to wait for: it gives
// true without holding a lock, and the file operations that follow meet the
// missing directory as they always do. When the directory is there but cannot
// be opened or locked (no right to read it, a file system without locks), the
// runs could not be kept apart, so the tool ends by the failure stop with the
// error's number before it touches any file in it.
//
// A break request during the wait ends it as at any layer operation.
bool LockDirectoryOf(TextView path, int waitMilliseconds,
                     const CallSite& site = CallSite::current());
