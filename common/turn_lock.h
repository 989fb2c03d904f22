// Putting runs in order on one shared place: the runs of a tool on several
// nodes, on one machine or on several that share a directory over a network
// file system, take the lock on one turn file there and so go one at a time,
// each from the moment it has the lock to the end of its process. The lock is
// on a regular file opened for writing, the kind of lock a network file system
// carries to its server; the host drops it when a process ends, however it
// ends, so a run that dies never blocks the next one.
#pragma once

#include "common/counted_string.h"
#include "common/location.h"

namespace qlt {

// Takes the lock on the turn file named by `path` (found as the file
// operations find names), creating the file when it is not there, readable
// and writable only by the classes that may write its directory: whoever may
// write the directory can take the turn, and nobody else can even open it.
// Waits at most `waitMilliseconds` while another run holds it. Gives true once
// it is held for the rest of the process; false when the wait ran out, and
// then nothing is held.
//
// When the turn file's directory is not there, there is nothing to wait for:
// it gives true without holding a lock, and the file operations that follow
// meet the missing directory as they always do; the same for a directory on a
// write-protected file system, where no run can change anything. When the
// directory is there
// but the turn cannot be taken (no right to write it, a turn file that is no
// regular file or a link, a file system without locks), the runs could not be
// kept apart, so the tool ends by the failure stop with the error's number
// before it touches any other file there.
//
// A break request during the wait ends it as at any layer operation.
bool TakeTurn(TextView path, int waitMilliseconds, const CallSite& site = CallSite::current());

}  // namespace qlt
