// Installing a lock: the caller's name and node, taken from his node's
// PCBOARD.SYS, become the one line of the door's GATEBAR.LOK.
#include "common/console.h"
#include "common/failure_stop.h"
#include "common/file_object.h"
#include "common/tool.h"
#include "gatebar/drop_file.h"
#include "gatebar/gatebar.h"

namespace gatebar {

namespace {

constexpr char kNotFoundBefore[] = "+++ ";
constexpr char kNotFoundAfter[] = " was not found +++";
constexpr char kInstalledFor[] = " installed for user ";

// The lock line: the name and the node byte exactly as taken, with no filling,
// then a line end.
void WriteLockFile(const NameText& lockPath, const UserName& name, const NodeByte& node) {
  FileObject lockFile;
  BindFileName(lockFile, lockPath);
  CreateTextFile(lockFile);
  WriteText(lockFile, name);
  WriteText(lockFile, node);
  EndLine(lockFile);
  CloseFileObject(lockFile);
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
  DropFileLine dropFileLine;
  ReadDropFileLine(settings.dropFilePath, dropFileLine);
  const UserName callerName = UserNameOf(dropFileLine);
  const NodeByte callerNode = NodeOf(dropFileLine);
  // Write them as the lock, replacing any file of that name.
  WriteLockFile(settings.lockPath, callerName, callerNode);
  // Confirm, with the name's filling. A run that cannot write the line ends by
  // the failure stop, and the batch file turns the caller away: the lock
  // would then keep the door shut in his name, so until the line is written
  // the failure stop takes it back.
  TakeBackAtFailureStop(settings.lockPath);
  WriteText(settings.lockPath);
  WriteText(kInstalledFor);
  WriteText(callerName);
  EndLine();
  KeepAtFailureStop();
}

}  // namespace gatebar
