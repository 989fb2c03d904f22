// Judging a standing lock: the node table GATEBAR.CFG names each node's host
// directory; the lock holds while the user now on the holder's node, by that
// node's PCBOARD.SYS, is the holder the lock names. Otherwise the lock is stale
// and the caller gets the door.
#include <vector>

#include "common/console.h"
#include "common/failure_stop.h"
#include "common/file_object.h"
#include "common/racing_names.h"
#include "common/raw_text.h"
#include "common/tool.h"
#include "gatebar/drop_file.h"
#include "gatebar/lock_steps.h"

namespace qlt::gatebar {

namespace {

constexpr char kNodeTableName[] = "GATEBAR.CFG";
constexpr char kNoNodeTableLine[] = "+++ GATEBAR.CFG is not in the current directory +++";
constexpr char kDropFileName[] = "PCBOARD.SYS";

// Line n of GATEBAR.CFG is the host directory of node n, ending in a
// separator; each is read whole, as the name it is. A node byte names nodes 1
// to 255, so lines after the 255th are ignored.
constexpr int kNodeTableLines = 255;
using NodeTable = std::vector<NameText>;

// The lock as read back from the lock file, and which file that was.
struct StandingLock {
  UserName holderName;
  NodeByte holderNode;
  FileIdentity file;
};

NodeTable ReadNodeTable() {
  NodeTable table;
  FileObject tableFile;
  BindFileName(tableFile, kNodeTableName);
  OpenRegularTextForReading(tableFile);
  // At least one line is read: an empty file gives an empty entry 1.
  do {
    table.emplace_back();
    ReadTextLine(tableFile, table.back());
  } while (static_cast<int>(table.size()) < kNodeTableLines && !AtTextEnd(tableFile));
  CloseFileObject(tableFile);
  return table;
}

// The lock's bytes by position: the name in 1 to 25 and the node byte in 26,
// whatever their values. A lock that another run has just taken away, where
// the door's turn could not keep the runs apart, is being replaced: the door
// is in use.
StandingLock ReadStandingLock(const NameText& lockPath) {
  FileObject lockFile;
  BindFileName(lockFile, lockPath);
  StandingLock lock;
  if (!OpenRegularTextIfThere(lockFile, lock.file)) StopTool(kRefused);
  CountedString<lock_line::kReadLength> line;
  ReadRawText(lockFile, line);
  CloseFileObject(lockFile);
  StoreText(lock.holderName, SliceText(line, lock_line::kNamePosition, lock_line::kNameWidth));
  StoreText(lock.holderNode, SliceText(line, lock_line::kNodePosition, 1));
  return lock;
}

// Nodes 1 to 255, from a node byte of that value; an empty one names no node.
int NodeFromByte(const NodeByte& holderNode) {
  return holderNode.length == 1 ? holderNode.At(1) : 0;
}

// Whether the holder is still the user on his node. A node that names no
// entry, or an entry the table file did not fill, has no host directory to
// look in; like a missing drop file, it leaves the lock without a holder.
bool HolderIsOnNode(const NodeTable& table, const StandingLock& lock) {
  const int node = NodeFromByte(lock.holderNode);
  if (node == 0 || node > static_cast<int>(table.size())) return false;
  const NameText holderDropPath = JoinName(table[static_cast<std::size_t>(node - 1)], kDropFileName);
  if (!ProbeExists(holderDropPath)) return false;
  DropFileLine dropFileLine;
  ReadDropFileLine(holderDropPath, dropFileLine);
  return TextEquals(UserNameOf(dropFileLine), lock.holderName);
}

// Takes the stale lock away under a name of this run's own, so that of runs
// that judged it stale at once only one replaces it, and goes on only when
// the file taken is the lock that was judged. Gives false when another run
// was first: the lock it put in place (if any) keeps the lock's name.
bool ClaimStaleLock(const RunSettings& settings, const StandingLock& judged, FileObject& claimed) {
  BindFileName(claimed, settings.lockPath);
  if (!ClaimBoundFile(claimed)) return false;
  // A run that ends by the failure stop from here on leaves the door free:
  // the stale lock it took goes, not to stay under the name it was taken to.
  TakeBackAtFailureStop(claimed.name);
  const FileIdentity taken = OpenRegularTextForReading(claimed);
  CloseFileObject(claimed);
  if (taken == judged.file) return true;
  // Another run's new lock: it gets its name back, unless yet another lock
  // took the name meanwhile.
  LinkBoundFile(claimed, settings.lockPath);
  DeleteBoundFile(claimed);
  KeepAtFailureStop();
  return false;
}

}  // namespace

void ContestLock(const RunSettings& settings) {
  // Without the node table the lock cannot be judged; it is left as it is.
  if (!ProbeExists(kNodeTableName)) {
    WriteText(kNoNodeTableLine);
    EndLine();
    StopTool(kNoNodeTable);
  }
  // Read the table, then the lock.
  const NodeTable table = ReadNodeTable();
  const StandingLock lock = ReadStandingLock(settings.lockPath);
  // The holder still on his node: the door is in use, and nothing more is said.
  if (HolderIsOnNode(table, lock)) StopTool(kRefused);
  // A stale lock: the caller takes its place, unless another run already has.
  FileObject claimed;
  if (!ClaimStaleLock(settings, lock, claimed)) StopTool(kRefused);
  RemoveLock(settings, claimed);
  InstallLock(settings);
}

}  // namespace qlt::gatebar
