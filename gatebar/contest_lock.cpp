// Judging a standing lock: the node table GATEBAR.CFG names each node's host
// directory; the lock holds while the user now on the holder's node, by that
// node's PCBOARD.SYS, is the holder the lock names. Otherwise the lock is stale
// and the caller gets the door.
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
// to 255, the table's lines.
constexpr int kTableLines = 255;

// The lock as read back from the lock file.
struct StandingLock {
  UserName holderName;
  NodeByte holderNode;
};

// The table's line for `node`, read as far as that line and no further;
// false when the table ends before it. At least one line is read: an empty
// file gives an empty line 1.
bool ReadNodeTableLine(int node, NameText& line) {
  FileObject tableFile;
  BindFileName(tableFile, kNodeTableName);
  OpenRegularTextForReading(tableFile);
  int number = 0;
  bool more = true;
  while (more && number < node) {
    ReadTextLine(tableFile, line);
    ++number;
    more = !AtTextEnd(tableFile);
  }
  CloseFileObject(tableFile);
  return number == node;
}

// The lock's bytes by position: the name in 1 to 25 and the node byte in 26,
// whatever their values. False when no lock is there any longer: removed by
// hand, or seen through a network mount's cache after it had gone.
bool ReadStandingLock(const NameText& lockPath, StandingLock& lock) {
  FileObject lockFile;
  BindFileName(lockFile, lockPath);
  FileIdentity identity{};
  if (!OpenRegularTextIfThere(lockFile, identity)) return false;
  CountedString<lock_line::kReadLength> line;
  ReadRawText(lockFile, line);
  CloseFileObject(lockFile);
  StoreText(lock.holderName, SliceText(line, lock_line::kNamePosition, lock_line::kNameWidth));
  StoreText(lock.holderNode, SliceText(line, lock_line::kNodePosition, 1));
  return true;
}

// The node, and so the table's line, that a node byte names: the byte's value,
// or one more on a host that counts its nodes from 0 (its node 1 writes the
// byte 0). 0 names no line: an empty byte, the byte 0 of a host that counts
// from 1, or a node past the table's last line.
int NodeFromByte(const NodeByte& holderNode, bool nodesFromZero) {
  if (holderNode.length != 1) return 0;
  const int node = holderNode.At(1) + (nodesFromZero ? 1 : 0);
  return node <= kTableLines ? node : 0;
}

// Whether the holder is still the user on his node. A node that names no
// line of the table has no host directory to look in; like a missing drop
// file, it leaves the lock without a holder. A drop file that changed while
// it was read (the host writing it) cannot tell, and the door stays his.
bool HolderIsOnNode(const StandingLock& lock, const RunSettings& settings) {
  const int node = NodeFromByte(lock.holderNode, settings.nodesFromZero);
  NameText directory;
  const bool listed = ReadNodeTableLine(node > 0 ? node : 1, directory);
  if (node == 0 || !listed) return false;
  const NameText holderDropPath = JoinName(directory, kDropFileName);
  if (!ProbeExists(holderDropPath)) return false;
  DropFileLine dropFileLine;
  if (!ReadDropFileLine(holderDropPath, dropFileLine)) return true;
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
  // Read the lock, then the table's line for its node. A lock gone by now
  // leaves the door free, and the caller gets it.
  StandingLock lock;
  if (!ReadStandingLock(settings.lockPath, lock)) {
    InstallLock(settings);
    return;
  }
  // The holder still on his node: the door is in use, and nothing more is said.
  if (HolderIsOnNode(lock, settings)) StopTool(kRefused);
  // A stale lock: the caller takes its place.
  RemoveLock(settings);
  InstallLock(settings);
}

}  // namespace qlt::gatebar
