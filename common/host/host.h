// The host: everything the layer asks of the operating system, as one
// interface that is installed whole, the way a database installs its file
// system layer. It has two parts: the system (the process, the clock, names
// on the disk, the turns and holds that runs take) and what is done on what
// the system opened, a file or the terminal, each through its own kind of
// handle. The layer calls nothing else of the system; a second platform
// implements this interface and nothing more.
//
// Every operation that can fail gives 0 or the system's error number (DOS's
// numbers, common/host/host_errors.h); the host's own error codes never
// leave the host. Paths are the host's own: what the layer's DOS name rules
// (common/dos_names.h) found or built, with "/" between components.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/host/terminal_steps.h"

namespace qlt {

// An open file (a hold's among them), and the terminal the screen console
// draws on: two kinds, so that what is done on one is never done on the
// other. Only the host that gave one can make anything of it: a descriptor
// on POSIX, a HANDLE on Windows.
enum class Handle : std::intptr_t {};
inline constexpr Handle kNoHandle = static_cast<Handle>(-1);
enum class TerminalHandle : std::intptr_t {};
inline constexpr TerminalHandle kNoTerminal = static_cast<TerminalHandle>(-1);

enum class OpenMode { kReadOnly, kReadWrite };

// How a file is created.
enum class CreateHow {
  // The file is created, or an existing one that is not read-only emptied.
  kOrEmpty,
  // As kOrEmpty, but only where nothing stands at the name: never through a
  // symbolic link and never over anything (then 5).
  kOnlyNew,
  // A new, empty file that only its owner may read or write, never through a
  // symbolic link and never over anything already there (then 5).
  kPrivate,
};

// What standard output is: a character device (kTerminal, a terminal, which
// acts on control bytes; kDevice, any other, the null device among them), a
// pipe or a socket (kPipe: its reader sees each write as it is made), or
// anything else, a file most likely (kFile).
enum class OutputKind { kFile, kPipe, kDevice, kTerminal };

// What kind of entry a name is: a regular file, a directory, a symbolic link
// (seen only when links are not followed) or anything else (a named pipe, a
// socket, a device).
enum class EntryKind { kRegular, kDirectory, kLink, kOther };

// Which file an entry or a handle is: two are the same file exactly when both
// numbers are equal.
struct FileIdentity {
  std::uint64_t device;
  std::uint64_t number;

  bool operator==(const FileIdentity&) const = default;
};

struct EntryInfo {
  bool isDirectory;
  bool readOnly;  // the read-only attribute
  std::uint32_t device;
  EntryKind kind;
  FileIdentity identity;
  // The owner, the group and the permission bits, as the host keeps them.
  std::uint32_t owner;
  std::uint32_t group;
  std::uint32_t mode;
  // The size in bytes, and when the entry last changed, as the host tells
  // it: a file written, replaced or cut in between shows another.
  std::int64_t size;
  std::int64_t changed;
};

enum class LockAttempt { kTaken, kBusy, kFailed };

// One attempt at a hold (below).
enum class HoldAttempt {
  kTaken,  // this run holds the file now
  kBusy,   // one who may write the file holds it: another run, most likely
  // Nobody who may write the file holds it, yet this run cannot take it: a
  // lock of one who may only read the file stands in the way, or this run may
  // not write the file. There is nobody to wait for.
  kInTheWay,
  kFailed,
};

// Called for each name in a directory; gives false to stop the listing.
using EntryVisitor = bool (*)(const char* name, void* context);

class Host {
 public:
  virtual ~Host() = default;

  // ==== The system.

  // ---- The process.

  // Makes a write to a pipe whose reader has gone fail with an error number,
  // as any other write that cannot place its bytes, where the host would end
  // the process by a signal in the middle of whatever it was doing.
  virtual void ignoreBrokenPipe() = 0;
  // Gives each of standard input, output and error that the process was
  // started without the null device in its place, as DOS always hands a
  // program all three: otherwise the first file a tool opens would take a
  // missing one's place. Gives 0 or the error number.
  virtual int keepStandardHandlesOpen() = 0;
  // The command tail: the program's arguments as DOS handed a program the
  // rest of its command line. Writes at most `capacity` bytes and gives the
  // whole tail's length, so that a caller can ask for the length first.
  virtual int commandTail(int argc, char** argv, std::uint8_t* tail, int capacity) = 0;
  // What standard output is.
  virtual OutputKind standardOutputKind() = 0;
  // Hands every byte to standard output / standard error; gives 0 or an
  // error number (101 when not every byte could be placed). `put` is how many
  // of them reached standard output, whatever failed.
  virtual int writeStandardOutput(const std::uint8_t* bytes, int count, int* put) = 0;
  virtual int writeStandardError(const std::uint8_t* bytes, int count) = 0;
  // Starts noting break requests; the request is only noted, and the layer
  // acts on it at its own points.
  virtual void watchBreak() = 0;
  virtual bool breakPending() = 0;
  // This process, as a text that another run, on this machine or on another,
  // can later hand to processGone; it can stand in a file's name (letters,
  // digits, '.', '-' and '_' only).
  virtual std::string processMark() = 0;
  // True only when `mark` names a process of this very machine that has
  // ended; a mark from another machine, or one this host cannot judge, is
  // never taken for gone.
  virtual bool processGone(const char* mark) = 0;
  // This process's number on this machine, and whether no process of a
  // number runs here (one that has ended and waits to be reaped included):
  // for what a run names by its number alone. A number that another
  // machine's process has says nothing of it.
  virtual std::uint32_t processNumber() = 0;
  virtual bool processNumberGone(std::uint32_t number) = 0;

  // ---- The clock.

  // A clock that only goes forward, in nanoseconds. A reading may lag the
  // time by less than a microsecond (the clock's own step, cut down to a
  // whole nanosecond), never lead it; so two readings a microsecond more
  // than a bound apart lie more than the bound apart in time. A bounded wait
  // (common/bounded_wait.h) is measured on it.
  virtual std::int64_t monotonicNanoseconds() = 0;
  // A pause of about `nanoseconds`, which a break request may end early. The
  // caller looks at the clock afterwards: a pause that ends early only means
  // another look, and no bound rests on the pause.
  virtual void pauseNanoseconds(std::int64_t nanoseconds) = 0;
  // A tick, so that the screen console draws what changed at its own pace:
  // `tick` is called once, about `milliseconds` after the request, on the
  // run's own thread, interrupting it wherever it then stands, as a POSIX
  // signal handler does (a host that cannot may never call it: the console
  // then draws at its operations and stops only). A new request replaces an
  // earlier one, and the tick may request the next. cancelTick takes back a
  // request.
  virtual void requestTick(int milliseconds, void (*tick)()) = 0;
  virtual void cancelTick() = 0;

  // ---- Files by their names.

  // `info` gets the open file's status, as the host read it for the open.
  virtual int open(const char* path, OpenMode mode, Handle* handle, EntryInfo* info) = 0;
  // Creates the file, for reading and writing, as `how` says.
  virtual int create(const char* path, CreateHow how, Handle* handle) = 0;
  // Removes a file that is not read-only; a link is removed as the link.
  virtual int remove(const char* path) = 0;
  // Removes the entry itself (a link, never what it leads to), whatever its
  // read-only attribute; a directory gives 5.
  virtual int removeEntry(const char* path) = 0;
  // Never replaces.
  virtual int rename(const char* from, const char* to) = 0;
  // Puts the file at `from` in the place of the file `to` leads to, in one
  // atomic step, and flushes both directories. A symbolic link at `to` is
  // followed and stays: the file it leads to is the one replaced. With a
  // handle (not kNoHandle), the file moved must be the one open as `handle`,
  // at `from` before the step and in the place afterwards; otherwise 5.
  virtual int replace(const char* from, const char* to, Handle handle) = 0;
  // What the name leads to, a symbolic link followed, or with `followLinks`
  // unset the entry itself (a link seen as the link).
  virtual int stat(const char* path, bool followLinks, EntryInfo* info) = 0;
  virtual int list(const char* directory, EntryVisitor visit, void* context) = 0;

  // ---- Names that several runs, on one machine or on several sharing a
  // directory over a network file system, may race for: the turns are made
  // of them. None of them ever follows a symbolic link to write.

  // Creates a new file in `directory` under a name that was free (the prefix
  // and extension given, a unique part between: six upper-case letters and
  // digits, so that the name stays a DOS name), exclusively, readable and
  // writable by its owner alone. Gives the new file's path and handle.
  virtual int createUnique(const char* directory, const char* prefix, const char* extension,
                           std::string* path, Handle* handle) = 0;
  // Gives the file `from` names the name `to` instead, only while `to` is
  // free: `taken` is true, and nothing changes, when an entry is there. On a
  // file system with neither hard links nor a rename that refuses to replace
  // (a Samba share through smbnetfs), `from` is renamed to `to` after a look
  // that found no entry there: exclusive only among runs that hold one turn.
  virtual int placeNew(const char* from, const char* to, bool* taken) = 0;
  // Creates a new directory at `path`, never over anything already there:
  // `taken` is true, and nothing changes, when an entry stands at the name.
  // The directory gets the read, write and search rights of the classes that
  // may write `like` (a directory), and `like`'s owner and group as far as
  // this run may give them, so that whoever may write `like` may also empty
  // and remove the new one.
  virtual int makeDirectory(const char* path, const char* like, bool* taken) = 0;
  // Removes the directory at `path` only while it is empty: 5 when it is not.
  virtual int removeDirectory(const char* path) = 0;
  // Gives the entry `from` the name `to`, in one step, only while no entry
  // but an empty directory stands at `to`: `taken` is true, and nothing
  // changes, when one does. A directory that holds something is therefore
  // never replaced, on any file system, so of runs that move directories with
  // something in them to one free name, exactly one gets it. (A file system
  // without a rename that refuses to replace may replace a file at `to`: a
  // file is only ever moved here to a new unique name.)
  virtual int moveNew(const char* from, const char* to, bool* taken) = 0;

  // ---- Drives.

  // How much of a DOS name, from its start, names a drive or a network share
  // of this host ("C:", "\\server\share"): the name is then found from
  // there, not from the current directory or the root. 0 when the name begins
  // with none. A host without drives has none to name, and a name that begins
  // with a drive letter names nothing on it.
  virtual std::size_t driveLength(const char* name) {
    (void)name;
    return 0;
  }

  // ---- Holds: advisory locks that only the tools' runs respect,
  // released by the host when the handle is closed or the process ends in
  // any way, on one machine or across a network file system.

  // Opens the file `path` names to hold it, never waiting and never reading
  // or writing it, for writing where this run may write it and for reading
  // otherwise; a link is followed only when `followLinks` is set. Only a
  // regular file is opened: anything else gives 5 and is not even opened.
  virtual int openHold(const char* path, bool followLinks, Handle* handle) = 0;

  // ---- The terminal the screen console draws on: the process's
  // controlling terminal (never made one).

  virtual int openTerminal(TerminalHandle* terminal) = 0;

  // ==== What is done on an open file or on the terminal.

  // ---- An open file.

  virtual int readAt(Handle handle, std::int64_t offset, void* bytes, std::size_t count,
                     std::size_t* got) = 0;
  virtual int writeAt(Handle handle, std::int64_t offset, const void* bytes, std::size_t count,
                      std::size_t* put) = 0;
  virtual int size(Handle handle, std::int64_t* bytes) = 0;
  // Cuts the open file to its first `bytes` bytes.
  virtual int truncate(Handle handle, std::int64_t bytes) = 0;
  virtual int sync(Handle handle) = 0;
  virtual int statHandle(Handle handle, EntryInfo* info) = 0;
  // Gives the open file the owner and the group of `model` as far as this run
  // may set them, then its mode; a flush of the file (sync) hands the change
  // to stable storage.
  virtual int takeAttributes(Handle handle, const EntryInfo* model) = 0;
  // Gives the open file the read and write rights of `directory`'s classes:
  // `writersOnly` keeps them only for the classes that may write the
  // directory. The file also takes the directory's group where allowed, and
  // its owner too when this run may give any owner (the superuser), so that a
  // file the sysop's run made is the board's as any other.
  virtual int shareLike(Handle handle, const char* directory, bool writersOnly) = 0;
  // A second handle of the same open file: what is taken through one holds
  // for both until the last of them is closed.
  virtual int duplicate(Handle handle, Handle* copy) = 0;
  // One attempt at a hold on a file open by openHold, without waiting: a lock
  // that only one who may write the file can take (a reader is kept from it
  // by the system, not by the tools' good manners), on none of the file's
  // data, so that it keeps nobody from reading or writing any byte. Busy
  // means one who may write the file holds it; a lock of one who may only
  // read never makes it busy, as no reader can make a run wait. When it
  // fails, `error` gets the error number.
  virtual HoldAttempt tryHold(Handle handle, int* error) = 0;
  virtual int close(Handle handle) = 0;

  // ---- The terminal.

  // The window in character cells; false when the terminal does not tell.
  virtual bool terminalSize(TerminalHandle terminal, int* columns, int* rows) = 0;
  // Saves the terminal's modes, then switches its echo off (the console draws
  // every character itself) and keeps queued output when a break is typed.
  virtual int enterRunModes(TerminalHandle terminal) = 0;
  virtual void restoreModes(TerminalHandle terminal) = 0;
  // Does the drawing's steps on the terminal, in order; what they drew is
  // shown when it returns. A byte terminal gets them in one write.
  virtual int drawTerminal(TerminalHandle terminal, const TerminalDrawing& drawing) = 0;
  // Asks where the cursor stands, waiting at most `waitMs` for the answer;
  // column and row from 1. False when no answer came.
  virtual bool queryCursor(TerminalHandle terminal, int waitMs, int* column, int* row) = 0;
  // Drops the keys typed ahead and not yet read.
  virtual void discardInput(TerminalHandle terminal) = 0;
  // Whether standard output is this terminal, so that what is written there
  // moves this terminal's cursor.
  virtual bool showsStandardOutput(TerminalHandle terminal) = 0;
  virtual void closeTerminal(TerminalHandle terminal) = 0;
};

// The platform's own host (POSIX or Win32), defined by that platform.
Host& PlatformHost();

}  // namespace qlt
