// Holding files for a whole run: runs of the tools that work on the same file
// (the reset and the repair, on a board where cron jobs, scripts and the sysop
// at the console may start them at once) take turns on it instead of working
// on it together. A hold is on the file, not on its name, and lasts until the
// process ends, however it ends. It keeps out only the runs that take it: the
// game takes none, so the tools are still to be run while the game is closed.
//
// Only one who may write a file can hold it, or make a run wait for it: the
// host's hold is a lock that the system grants only through a handle open for
// writing (common/host/host.h). One who may only read the file, as the game's
// users may read the user file, can neither hold it nor make a run wait; a
// lock of his that stands in the hold's way is found to be a reader's, and
// the run goes on at once without the hold. It still takes the file as its
// own, so everything that checks that the file is still the one the run began
// with checks it as before; but while such a lock stands, runs that meet on
// the file are not kept apart by it.
#pragma once
#pragma once

#include "common/file_object.h"
#include "common/location.h"

namespace qlt {

// Holds the file the bound name leads to (a symbolic link is followed) for
// the rest of the process, waiting at most `waitMilliseconds` while another
// run (one who may write the file) holds it; when the wait runs out, the tool
// ends by the failure stop with 32, having changed nothing. When only a
// reader's lock is in the way, or this run may not write the file, there is
// nobody to wait for: the run takes the file as its own without holding it,
// and the open that follows meets the file as it always does. Only a regular file is held: anything
// else (a directory, a named pipe, a socket, a device) ends the tool with 5 without being opened.
// When the name leads nowhere, nothing is held, and the open that follows meets the missing file as
// it always does.
//
// A run that waited for a file may find, once it has it, that the name now
// leads to another one: a repair that ended meanwhile put its new file in the
// place. The new one is then the file named, and the one held, once its maker
// lets it go, within the same wait.
//
// A break request during the wait ends it as at any layer operation.
void HoldBoundFile(FileObject& file, int waitMilliseconds,
                   const CallSite& site = CallSite::current());

// Creates the bound file as a new, empty record file for the run's work,
// opens it for reading and writing at record 0 and holds it for the rest of
// the process, beside the file `keep`, which the run is still to read.
//
// The file is made anew, never through a symbolic link and never over
// anything, and only its owner may read or write it. Whatever answers to its
// name in any case of the letters (DOS knows one file by that name) is
// removed first: the name itself, never what a link leads to, and whatever
// its read-only attribute. A file there that another run holds is its work
// file, not a leftover: the run waits for it at most `waitMilliseconds`, then
// ends by the failure stop with 32, having changed nothing. Only one who may
// write that file can hold it so: one who planted it in a directory that
// others may write, such as a world-writable current directory, can. A
// reader's lock on a leftover does not make it a live run's. A directory there,
// or a file this run may not open to see whether it is held, ends the run
// with 5, having changed nothing.
//
// When one of those names is the file to keep, or leads to it (by another
// case of its letters, another path, a hard or a symbolic link), removing it
// would lose the file: the run ends with 5, having changed nothing.
//
// A break request during the wait ends it as at any layer operation.
void CreateHeldRecordFile(FileObject& file, int recordSize, const FileObject& keep,
                          int waitMilliseconds, const CallSite& site = CallSite::current());

}  // namespace qlt
