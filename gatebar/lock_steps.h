// GATEBAR, the door lock: what its parts share. The run's settings, filled once
// by the entry step, the exit codes the host's batch files branch on, and the
// operations that install, contest and remove a door's lock.
#pragma once

#include "common/counted_string.h"
#include "common/long_text.h"

namespace qlt::gatebar {

// Exit codes.
constexpr int kDone = 0;            // a lock installed or removed, or UNLOCK on a free door
constexpr int kRefused = 1;         // a short command line, or the door is in use
constexpr int kNoNodeTable = 2;     // a standing lock and no GATEBAR.CFG here
constexpr int kNoDropFile = 3;      // the caller's PCBOARD.SYS was not found
constexpr int kUnknownCommand = 4;  // neither LOCK nor UNLOCK

enum class Command { kLock, kUnlock };

using UserName = CountedString<25>;
using NodeByte = CountedString<1>;

struct RunSettings {
  CountedString<80> commandWord;
  // Built whole from the directory arguments, so that the lock goes into the
  // door's own directory however long its path.
  NameText lockPath;      // the door's directory and GATEBAR.LOK
  NameText dropFilePath;  // the caller's node directory and PCBOARD.SYS
  NameText turnPath;      // the door's directory and GATEBAR.TRN
  Command command = Command::kLock;
  // LOCK's fourth argument /0: the host counts its nodes from 0 (node 1 is
  // the byte 0), so a lock's node byte b names line b+1 of the node table.
  // The lock keeps the byte as the host wrote it.
  bool nodesFromZero = false;
  bool lockFound = false;
  // A symbolic link at the lock's name that leads to no regular file: no
  // lock, but a name to clear before a lock can take it.
  bool deadLink = false;
};

// The lock file's one line: the holder's name, his node byte, a line end. It
// is read back by position, as bytes, so that a node byte of 10, 13 or 26
// comes back as it was written.
namespace lock_line {
constexpr int kNamePosition = 1;
constexpr int kNameWidth = 25;
constexpr int kNodePosition = 26;
constexpr int kReadLength = 26;
}  // namespace lock_line

// The run has lost the door's turn (it waited or stood still too long): a LOCK
// is refused as from a door in use, an UNLOCK ends with 33.
[[noreturn]] void TurnLost(const RunSettings& settings);
// Before each step that changes the door: the run still holds its turn, or it
// ends as TurnLost says.
void KeepDoorTurn(const RunSettings& settings);
// Deletes the lock file and writes the removal line.
void RemoveLock(const RunSettings& settings);
// Writes a lock for the caller on this node and the confirmation line; ends the
// run with kNoDropFile when the caller's drop file is not there, and with
// kRefused when a lock took the name first or the drop file changed while it
// was read.
void InstallLock(const RunSettings& settings);
// Clears a symbolic link at the lock's name that leads to no regular file, so
// that a lock can take the name; the link's target is never touched.
void ClearDeadLink(const RunSettings& settings);
// Decides on a standing lock: ends the run when the door is in use or cannot be
// judged; returns once a stale lock has been replaced.
void ContestLock(const RunSettings& settings);

}  // namespace qlt::gatebar
