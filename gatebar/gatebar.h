// GATEBAR, the door lock: what its parts share. The run's settings, filled once
// by the entry step, the exit codes the host's batch files branch on, and the
// operations that install, contest and remove a door's lock.
#pragma once

#include "common/counted_string.h"
#include "common/long_text.h"

namespace gatebar {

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
  Command command = Command::kLock;
  bool lockFound = false;
};

// The lock file's one line: the holder's name, his node byte, a line end.
namespace lock_line {
constexpr int kNamePosition = 1;
constexpr int kNameWidth = 25;
constexpr int kNodePosition = 26;
// The line is read back with this capacity.
constexpr int kReadCapacity = 30;
}  // namespace lock_line

// Deletes the lock file and writes the removal line.
void RemoveLock(const RunSettings& settings);
// Writes a lock for the caller on this node and the confirmation line; ends the
// run with kNoDropFile when the caller's drop file is not there.
void InstallLock(const RunSettings& settings);
// Decides on a standing lock: ends the run when the door is in use or cannot be
// judged; returns once a stale lock has been replaced.
void ContestLock(const RunSettings& settings);

}  // namespace gatebar
