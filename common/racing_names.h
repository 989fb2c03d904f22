// Files that runs on several nodes race for, in a directory they share: a file
// written in full under a name no one else has and only then given its real
// name; files read only when they are regular files, so that no run waits on
// a named pipe or a device, and read so that a change while they were read
// shows; and the clearing of what runs that died left. No operation here
// writes through a symbolic link.
// Each is a checked operation: a failure other than the answers they give ends
// the tool by the failure stop.
#pragma once

#include <cstdint>

#include "common/counted_string.h"
#include "common/file_object.h"
#include "common/host/host.h"
#include "common/location.h"

namespace qlt {

// What a name is, for the operations that race for names.
enum class NameKind {
  kNone,         // nothing of that name
  kRegular,      // a regular file, or a symbolic link to one
  kLinkToOther,  // a symbolic link that leads to no regular file
  kOther,        // a directory, a device, a named pipe, a socket
};

// What stands at a name. A status or a listing the host could not give is no
// answer: the tool ends by the failure stop with its error, at `site`. Not
// counted among the checked operations.
NameKind ProbeEntry(TextView path, const CallSite& site = CallSite::current());

// OpenTextForReading, of a regular file (or a link to one) only: anything
// else fails with 5, unread. Gives which file was opened: the same identity
// is the same file, whatever its names.
FileIdentity OpenRegularTextForReading(FileObject& file,
                                       const CallSite& site = CallSite::current());

// The same, for a file that another run may have just taken away: false,
// and the file object closed, when no entry of that name is there.
bool OpenRegularTextIfThere(FileObject& file, FileIdentity& identity,
                            const CallSite& site = CallSite::current());

// Creates a new text file, open for writing, in the directory of the file
// named `beside`, under a unique name of its own, readable and writable by
// its owner alone, and binds `file` to it.
void CreateUniqueTextFile(FileObject& file, TextView beside,
                          const CallSite& site = CallSite::current());

// Gives the open file the read and write bits of its directory (the
// directory's mode without its execute bits), whatever the creator's umask, so
// that whoever may read the directory may read the file.
void ShareLikeDirectory(FileObject& file, const CallSite& site = CallSite::current());

// Gives the bound file the name `newName` instead of its own, only while no
// entry of that name is there: false, and nothing changed, when one is. Once
// it has, the file object is bound to `newName`.
bool PlaceBoundFile(FileObject& file, TextView newName, const CallSite& site = CallSite::current());

// A file as a run opened it, to tell later whether it changed while the run
// read it: another program may be writing it at that very moment.
struct NotedFile {
  FileIdentity identity;
  std::int64_t size;
  std::int64_t changed;
};
NotedFile NoteOpenFile(FileObject& file, const CallSite& site = CallSite::current());
// Whether the open file is still as noted (not written, cut or replaced) and
// its name still leads to it.
bool UnchangedSinceNoted(FileObject& file, const NotedFile& noted,
                         const CallSite& site = CallSite::current());

// Clears what runs that ended before their time left in the directory of
// the file named by `beside`: files written under a name of their own (a
// lock never put in place, a stale lock taken away by an earlier release),
// and a directory made to take a turn with whose run has ended. For a run
// that holds the turn, which no other run then writes under such names.
// Never fails: what cannot be cleared stays for a later run.
void ClearLeftovers(TextView beside);

}  // namespace qlt
