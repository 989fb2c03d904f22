// Judging a standing lock: the node table GATEBAR.CFG names each node's host
// directory; the lock holds while the user now on the holder's node, by that
// node's PCBOARD.SYS, is the holder the lock names. Otherwise the lock is stale
// and the caller gets the door.
#include "common/console.h"
#include "common/file_object.h"
#include "common/tool.h"
#include "gatebar/drop_file.h"
#include "gatebar/gatebar.h"

namespace gatebar {

namespace {

constexpr char kNodeTableName[] = "GATEBAR.CFG";
constexpr char kNoNodeTableLine[] = "+++ GATEBAR.CFG is not in the current directory +++";
constexpr char kDropFileName[] = "PCBOARD.SYS";

// Line n of GATEBAR.CFG is the host directory of node n, ending in a
// separator; each is read whole, as the name it is, and lines after the 30th
// are ignored. Only entries 1 to 9 are ever looked up.
struct NodeTable {
  static constexpr int kEntries = 30;
  NameText entries[kEntries];
  int count = 0;  // the entries read from the file
};

// The lock as read back from the lock file.
struct StandingLock {
  UserName holderName;
  NodeByte holderNode;
};

void ReadNodeTable(NodeTable& table) {
  FileObject tableFile;
  BindFileName(tableFile, kNodeTableName);
  OpenTextForReading(tableFile);
  // At least one line is read: an empty file gives an empty entry 1.
  do {
    ReadTextLine(tableFile, table.entries[table.count++]);
  } while (table.count < NodeTable::kEntries && !AtTextEnd(tableFile));
  CloseFileObject(tableFile);
}

StandingLock ReadStandingLock(const NameText& lockPath) {
  FileObject lockFile;
  BindFileName(lockFile, lockPath);
  OpenTextForReading(lockFile);
  CountedString<lock_line::kReadCapacity> line;
  ReadTextLine(lockFile, line);
  CloseFileObject(lockFile);
  StandingLock lock;
  StoreText(lock.holderName, SliceText(line, lock_line::kNamePosition, lock_line::kNameWidth));
  StoreText(lock.holderNode, SliceText(line, lock_line::kNodePosition, 1));
  return lock;
}

// Nodes 1 to 9, from a node byte of that value; anything else names no node.
int NodeFromByte(const NodeByte& holderNode) {
  if (holderNode.length != 1) return 0;
  const int value = holderNode.At(1);
  return value >= 1 && value <= 9 ? value : 0;
}

// Whether the holder is still the user on his node. A node that names no
// entry, or an entry the table file did not fill, has no host directory to
// look in; like a missing drop file, it leaves the lock without a holder.
bool HolderIsOnNode(const NodeTable& table, const StandingLock& lock) {
  const int node = NodeFromByte(lock.holderNode);
  if (node == 0 || node > table.count) return false;
  const NameText holderDropPath = JoinName(table.entries[node - 1], kDropFileName);
  if (!ProbeExists(holderDropPath)) return false;
  DropFileLine dropFileLine;
  ReadDropFileLine(holderDropPath, dropFileLine);
  return TextEquals(UserNameOf(dropFileLine), lock.holderName);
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
  NodeTable table;
  ReadNodeTable(table);
  const StandingLock lock = ReadStandingLock(settings.lockPath);
  // The holder still on his node: the door is in use, and nothing more is said.
  if (HolderIsOnNode(table, lock)) StopTool(kRefused);
  // A stale lock: the caller takes its place.
  RemoveLock(settings);
  InstallLock(settings);
}

}  // namespace gatebar
