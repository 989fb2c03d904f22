// Installing a lock: the caller's name and node, taken from his node's
// PCBOARD.SYS, become the one line of the door's GATEBAR.LOK. The lock is
// written in full under a name of its own and only then given the lock's
// name, by a step that fails while any lock is there where the file system
// has one, so that no run ever reads a lock half written; the door's turn
// keeps the runs that install apart on every file system.
#include "common/console.h"
#include "common/failure_stop.h"
#include "common/file_object.h"
#include "common/racing_names.h"
#include "common/tool.h"
#include "gatebar/drop_file.h"
#include "gatebar/lock_steps.h"

namespace qlt::gatebar {

namespace {

constexpr char kNotFoundBefore[] = "+++ ";
constexpr char kNotFoundAfter[] = " was not found +++";
constexpr char kInstalledFor[] = " installed for user ";

// The lock line: the name and the node byte exactly as taken, with no filling,
// then a line end. The file gets the door directory's read and write bits, so
// that every node's user who may read the directory may judge the lock. Gives
// false when another run's lock took the name first.
//
// A run that ends by the failure stop before it has confirmed the lock is
// turned away by the batch file, so the failure stop takes back what the run
// wrote: the file under its own name, and the lock once it has taken the
// lock's name, until InstallLock has written its confirmation.
bool PlaceLockFile(const RunSettings& settings, const UserName& name, const NodeByte& node) {
  FileObject newLock;
  CreateUniqueTextFile(newLock, settings.lockPath);
  TakeBackAtFailureStop(FileNameOf(newLock));
  WriteText(newLock, name);
  WriteText(newLock, node);
  EndLine(newLock);
  ShareLikeDirectory(newLock);
  CloseFileObject(newLock);
  KeepDoorTurn(settings);
  if (PlaceBoundFile(newLock, settings.lockPath)) {
    TakeBackAtFailureStop(settings.lockPath);
    return true;
  }
  // The name it was written under goes.
  DeleteBoundFile(newLock);
  KeepAtFailureStop();
  return false;
}

}  // namespace

void InstallLock(const RunSettings& settings) {
  // Without the caller's drop file there is no one to lock the door for.
  if (!ProbeExists(settings.dropFilePath)) {
    WriteText(kNotFoundBefore);
    WriteText(settings.dropFilePath);
    WriteText(kNotFoundAfter);
    EndLine();
    StopTool(kNoDropFile);
  }
  // Take the caller's name and node from his drop file.
  // A drop file that the host changed while it was read may hold half of
  // another caller's name: no lock is written from it.
  DropFileLine dropFileLine;
  if (!ReadDropFileLine(settings.dropFilePath, dropFileLine)) StopTool(kRefused);
  const UserName callerName = UserNameOf(dropFileLine);
  const NodeByte callerNode = NodeOf(dropFileLine);
  // Write them as the lock. A lock found there after all holds the door.
  if (!PlaceLockFile(settings, callerName, callerNode)) StopTool(kRefused);
  // Confirm, with the name's filling; from here the lock stands whatever
  // happens.
  WriteText(settings.lockPath);
  WriteText(kInstalledFor);
  WriteText(callerName);
  EndLine();
  KeepAtFailureStop();
}

void ClearDeadLink(const RunSettings& settings) {
  KeepDoorTurn(settings);
  FileObject link;
  BindFileName(link, settings.lockPath);
  DeleteBoundFile(link);
}

}  // namespace qlt::gatebar
