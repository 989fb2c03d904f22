// GATEBAR, the door lock of a multi-node PCBoard 14.x board. The door's batch
// file runs "GATEBAR LOCK (Doorpath) (PCBpath)" before a caller enters the door
// and "GATEBAR UNLOCK (Doorpath)" after he has left it, and branches on the
// exit code. This is the entry: the banner, the command line, the door's turn,
// the probe for a standing lock, the choice among the four cases, and the
// removal of a lock.
#include "gatebar/gatebar.h"

#include "common/command_line.h"
#include "common/console.h"
#include "common/failure_stop.h"
#include "common/file_object.h"
#include "common/racing_names.h"
#include "common/tool.h"
#include "common/turn_lock.h"
#include "gatebar/lock_steps.h"

namespace qlt::gatebar {

namespace {

constexpr char kBanner[] = "GATEBAR 1.0 - one caller at a time in a PCBoard 14.x door";
constexpr char kGeneralSyntax[] = "+++ Syntax: GATEBAR (LOCK|UNLOCK) (Doorpath) (PCBpath) +++";
constexpr char kLockSyntax[] = "+++ Syntax: GATEBAR LOCK (Doorpath) (PCBpath) +++";
constexpr char kUnlockSyntax[] = "+++ Syntax: GATEBAR UNLOCK (Doorpath) +++";
constexpr char kRemoved[] = " removed, access is now available";

constexpr char kLockWord[] = "LOCK";
constexpr char kUnlockWord[] = "UNLOCK";
// LOCK's fourth argument for a host that counts its nodes from 0.
constexpr char kNodesFromZeroWord[] = "/0";
constexpr char kLockFileName[] = "GATEBAR.LOK";
constexpr char kDropFileName[] = "PCBOARD.SYS";
// The file in the door's directory whose lock is the door's turn.
constexpr char kTurnFileName[] = "GATEBAR.TRN";

// How long a run waits for its turn on the door while other runs have it. A
// run holds the turn for a few file operations; one that has stopped loses it
// to the next after the turn's lease, which this wait outlasts.
constexpr int kTurnWaitMilliseconds = 5000;
// DOS's "lock violation", for an UNLOCK that could not get the door's turn.
constexpr int kLockViolation = 33;

// A directory argument and a file name: the directory whole, a backslash
// unless it ends in one, then the file name.
void BuildPath(NameText& path, TextView directory, TextView fileName) {
  StoreText(path, directory);
  if (path.length == 0 || path.At(path.length) != '\\') path = JoinName(path, "\\");
  path = JoinName(path, fileName);
}

void ReadArguments(RunSettings& settings) {
  const int count = ArgumentCount();
  // No arguments at all: the general syntax; the empty command word ends the
  // run below.
  if (count == 0) {
    WriteText(kGeneralSyntax);
    EndLine();
  }
  // The command word and the two paths, upper-cased.
  StoreText(settings.commandWord, ArgumentText(1));
  settings.lockPath.length = 0;
  settings.dropFilePath.length = 0;
  if (count >= 2) {
    BuildPath(settings.lockPath, ArgumentName(2), kLockFileName);
    BuildPath(settings.turnPath, ArgumentName(2), kTurnFileName);
  }
  if (count >= 3) BuildPath(settings.dropFilePath, ArgumentName(3), kDropFileName);
  // A fourth argument counts only as the whole word /0; any other is ignored.
  Text255 numbering = ArgumentText(4);
  UpperCaseText(numbering);
  settings.nodesFromZero = TextEquals(numbering, kNodesFromZeroWord);
  UpperCaseText(settings.commandWord);
  UpperCaseText(settings.lockPath);
  UpperCaseText(settings.dropFilePath);
  UpperCaseText(settings.turnPath);
  // Which command, as a whole word; anything else ends the run at once.
  if (TextEquals(settings.commandWord, kLockWord)) {
    settings.command = Command::kLock;
  } else if (TextEquals(settings.commandWord, kUnlockWord)) {
    settings.command = Command::kUnlock;
  } else {
    StopTool(kUnknownCommand);
  }
  // Each command needs its directories.
  if (settings.command == Command::kLock && count < 3) {
    WriteText(kLockSyntax);
    EndLine();
    StopTool(kRefused);
  }
  if (settings.command == Command::kUnlock && count < 2) {
    WriteText(kUnlockSyntax);
    EndLine();
    StopTool(kRefused);
  }
}

// Runs on one door take turns, on one machine or on several sharing the door's
// directory: from here to its end a run is the only one working on the door's
// lock file (common/turn_lock.h), on any file system.
void TakeDoorTurn(const RunSettings& settings) {
  if (TakeTurn(settings.turnPath, kTurnWaitMilliseconds)) return;
  // Other runs kept the door past the wait. A LOCK turns the caller away as
  // from a door in use; an UNLOCK cannot do its one job, says so by the
  // failure stop and leaves the lock for the next LOCK to judge.
  TurnLost(settings);
}

// A lock stands when a file is at the lock's name (anything there but a link
// that leads to no regular file; what cannot be read as a lock ends the run
// when it is read).
void ProbeLock(RunSettings& settings) {
  const NameKind kind = ProbeEntry(settings.lockPath);
  settings.lockFound = kind == NameKind::kRegular || kind == NameKind::kOther;
  settings.deadLink = kind == NameKind::kLinkToOther;
}

}  // namespace

void TurnLost(const RunSettings& settings) {
  if (settings.command == Command::kLock) StopTool(kRefused);
  FailureStop(kLockViolation, CallSite::current());
}

void KeepDoorTurn(const RunSettings& settings) {
  if (!KeepTurn()) TurnLost(settings);
}

void RemoveLock(const RunSettings& settings) {
  KeepDoorTurn(settings);
  FileObject lockFile;
  BindFileName(lockFile, settings.lockPath);
  DeleteBoundFile(lockFile);
  WriteText(settings.lockPath);
  WriteText(kRemoved);
  EndLine();
}

namespace {

// The command of the run, for the end of a run whose turn was taken over.
Command commandOfRun = Command::kLock;

void EndTakenOverRun() {
  RunSettings settings;
  settings.command = commandOfRun;
  TurnLost(settings);
}

}  // namespace

// The run, step by step.
void Steps() {
  // The banner, then the command line.
  WriteText(kBanner);
  EndLine();
  RunSettings settings;
  ReadArguments(settings);
  commandOfRun = settings.command;
  WhenTurnTakenOver(EndTakenOverRun);
  // The door's turn, what runs that died before their end left in the door,
  // then the probe for a standing lock.
  TakeDoorTurn(settings);
  ClearLeftovers(settings.lockPath);
  ProbeLock(settings);
  // A free door is locked for the caller; a standing lock is judged by LOCK
  // and removed by UNLOCK; UNLOCK on a free door has nothing to do.
  if (settings.command == Command::kLock) {
    if (settings.lockFound) {
      ContestLock(settings);
    } else {
      if (settings.deadLink) ClearDeadLink(settings);
      InstallLock(settings);
    }
  } else if (settings.lockFound) {
    // UNLOCK removes a lock whoever holds it: the lock file is not read.
    RemoveLock(settings);
  }
  StopTool(kDone);
}

}  // namespace qlt::gatebar

namespace qlt {

int RunGatebar(int argc, char** argv) {
  return RunTool(argc, argv, ConsoleKind::kStandardOutput, gatebar::Steps);
}

}  // namespace qlt
