#include "common/fuzz/memory_disk.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include "common/host/turn_lock.h"
#include "common/host/errors.h"
#include "common/host/file_hold.h"
#include "common/host/files.h"
#include "common/host/name_ops.h"
#include "common/host/process.h"
#include "common/host/terminal.h"

namespace memory_disk {

namespace {

namespace error = host::error;

using Node = std::shared_ptr<File>;

struct Disk {
  std::map<std::string, Node> files;
  std::set<std::string> directories{""};
  std::map<int, Node> handles;
  std::map<int, bool> writable;
  int nextHandle = 10;
  std::vector<std::string> opened;
};

Disk disk;

// A path as the disk keeps it: its components joined by "/", "" for the top;
// an absolute path keeps its leading "/". False when it climbs above the top.
bool Normalize(const char* path, std::string& normal) {
  const bool absolute = path[0] == '/';
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = path;; ++p) {
    if (*p == '/' || *p == '\0') {
      if (part == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  normal = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) normal += (i > 0 ? "/" : "") + parts[i];
  return true;
}

std::string ParentOf(const std::string& normal) {
  const std::size_t slash = normal.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : normal.substr(0, slash);
}

bool IsDirectoryPath(const std::string& normal) {
  return normal == "/" || disk.directories.count(normal) > 0;
}

Node FileAt(const std::string& normal) {
  auto found = disk.files.find(normal);
  return found == disk.files.end() ? nullptr : found->second;
}

// Where a new entry may go: its directory must be there.
int CheckParent(const std::string& normal) {
  const std::string parent = ParentOf(normal);
  if (IsDirectoryPath(parent)) return 0;
  return FileAt(parent) != nullptr ? error::kPathNotFound : error::kFileNotFound;
}

int NewHandle(const Node& node, bool canWrite) {
  const int handle = disk.nextHandle++;
  disk.handles[handle] = node;
  disk.writable[handle] = canWrite;
  return handle;
}

int Open(const char* path, host::OpenMode mode, int* handle) {
  std::string normal;
  if (!Normalize(path, normal)) return error::kFileNotFound;
  if (IsDirectoryPath(normal)) return error::kAccessDenied;
  Node node = FileAt(normal);
  if (node == nullptr) return error::kFileNotFound;
  const bool canWrite = mode == host::OpenMode::kReadWrite;
  if (canWrite && node->readOnly) return error::kAccessDenied;
  disk.opened.push_back(normal);
  *handle = NewHandle(node, canWrite);
  return 0;
}

int Create(const char* path, int* handle) {
  std::string normal;
  if (!Normalize(path, normal)) return error::kFileNotFound;
  if (IsDirectoryPath(normal)) return error::kAccessDenied;
  Node node = FileAt(normal);
  if (node != nullptr) {
    if (node->readOnly) return error::kAccessDenied;
    node->bytes.clear();
  } else {
    const int parent = CheckParent(normal);
    if (parent != 0) return parent;
    node = std::make_shared<File>();
    disk.files[normal] = node;
  }
  disk.opened.push_back(normal);
  *handle = NewHandle(node, true);
  return 0;
}

int ReadAt(int handle, std::int64_t offset, void* bytes, std::size_t count, std::size_t* got) {
  *got = 0;
  auto found = disk.handles.find(handle);
  if (found == disk.handles.end()) return 6;
  const std::string& content = found->second->bytes;
  const std::size_t from = static_cast<std::size_t>(offset);
  if (from >= content.size()) return 0;
  *got = content.size() - from < count ? content.size() - from : count;
  std::memcpy(bytes, content.data() + from, *got);
  return 0;
}

int WriteAt(int handle, std::int64_t offset, const void* bytes, std::size_t count,
            std::size_t* put) {
  *put = 0;
  auto found = disk.handles.find(handle);
  if (found == disk.handles.end() || !disk.writable[handle]) return 6;
  std::string& content = found->second->bytes;
  const std::size_t at = static_cast<std::size_t>(offset);
  if (content.size() < at + count) content.resize(at + count, '\0');
  std::memcpy(content.data() + at, bytes, count);
  *put = count;
  return 0;
}

int Size(int handle, std::int64_t* bytes) {
  auto found = disk.handles.find(handle);
  if (found == disk.handles.end()) return 6;
  *bytes = static_cast<std::int64_t>(found->second->bytes.size());
  return 0;
}

int Sync(int handle) { return disk.handles.count(handle) > 0 ? 0 : 6; }

int Close(int handle) {
  if (disk.handles.erase(handle) == 0) return 6;
  disk.writable.erase(handle);
  return 0;
}

int Remove(const char* path) {
  std::string normal;
  if (!Normalize(path, normal)) return error::kFileNotFound;
  if (IsDirectoryPath(normal)) return error::kAccessDenied;
  Node node = FileAt(normal);
  if (node == nullptr) return error::kFileNotFound;
  if (node->readOnly) return error::kAccessDenied;
  disk.files.erase(normal);
  return 0;
}

// Moves a file to a new name; `replacing` lets it take the place of a file.
int Move(const char* from, const char* to, bool replacing) {
  std::string source;
  std::string target;
  if (!Normalize(from, source) || !Normalize(to, target)) return error::kFileNotFound;
  Node node = FileAt(source);
  if (node == nullptr) return IsDirectoryPath(source) ? error::kAccessDenied : error::kFileNotFound;
  if (IsDirectoryPath(target)) return error::kAccessDenied;
  if (FileAt(target) != nullptr && !replacing) return error::kAccessDenied;
  const int parent = CheckParent(target);
  if (parent != 0) return parent;
  disk.files.erase(source);
  disk.files[target] = node;
  return 0;
}

int Rename(const char* from, const char* to) { return Move(from, to, false); }

// Names that runs race for, on a disk no other run shares: new names count up.
std::string NewName(const std::string& directory, const char* prefix, const char* extension) {
  for (int n = 0;; ++n) {
    std::string digits = std::to_string(100000 + n).substr(1);
    std::string name = (directory.empty() ? "" : directory + "/") + prefix + "N" + digits + extension;
    if (FileAt(name) == nullptr && !IsDirectoryPath(name)) return name;
  }
}

int CreateUnique(const char* directory, const char* prefix, const char* extension,
                 std::string* path, int* handle) {
  std::string normal;
  if (!Normalize(directory, normal) || !IsDirectoryPath(normal)) return error::kPathNotFound;
  *path = NewName(normal, prefix, extension);
  Node node = std::make_shared<File>();
  disk.files[*path] = node;
  disk.opened.push_back(*path);
  *handle = NewHandle(node, true);
  return 0;
}

int CreateOrOpen(const char* path, int* handle, bool* created) {
  std::string normal;
  if (!Normalize(path, normal)) return error::kFileNotFound;
  if (IsDirectoryPath(normal)) return error::kAccessDenied;
  Node node = FileAt(normal);
  *created = node == nullptr;
  if (node == nullptr) {
    const int parent = CheckParent(normal);
    if (parent != 0) return parent;
    node = std::make_shared<File>();
    disk.files[normal] = node;
  } else if (node->readOnly) {
    return error::kAccessDenied;
  }
  *handle = NewHandle(node, true);
  return 0;
}

int LinkNew(const char* from, const char* to, bool* taken) {
  std::string source;
  std::string target;
  if (!Normalize(from, source) || !Normalize(to, target)) return error::kFileNotFound;
  Node node = FileAt(source);
  if (node == nullptr) return error::kFileNotFound;
  *taken = FileAt(target) != nullptr || IsDirectoryPath(target);
  if (*taken) return 0;
  const int parent = CheckParent(target);
  if (parent != 0) return parent;
  disk.files[target] = node;
  return 0;
}

int Claim(const char* path, const char* prefix, const char* extension, std::string* claimed,
          bool* gone) {
  std::string normal;
  if (!Normalize(path, normal)) return error::kFileNotFound;
  if (IsDirectoryPath(normal)) return error::kAccessDenied;
  Node node = FileAt(normal);
  *gone = node == nullptr;
  if (*gone) return 0;
  if (node->readOnly) return error::kAccessDenied;
  *claimed = NewName(ParentOf(normal), prefix, extension);
  disk.files.erase(normal);
  disk.files[*claimed] = node;
  return 0;
}

int Identify(int handle, host::OpenIdentity* identity) {
  auto found = disk.handles.find(handle);
  if (found == disk.handles.end()) return 6;
  identity->device = 1;
  identity->inode = reinterpret_cast<std::uintptr_t>(found->second.get());
  identity->regular = true;
  return 0;
}

int ShareLike(int handle, const char*, bool) { return disk.handles.count(handle) > 0 ? 0 : 6; }

host::NameKind KindOf(const char* path) {
  std::string normal;
  if (!Normalize(path, normal)) return host::NameKind::kNone;
  if (IsDirectoryPath(normal)) return host::NameKind::kOther;
  return FileAt(normal) != nullptr ? host::NameKind::kRegular : host::NameKind::kNone;
}
int Replace(const char* from, const char* to, int handle) {
  std::string source;
  if (handle >= 0) {
    auto held = disk.handles.find(handle);
    if (!Normalize(from, source) || held == disk.handles.end() || FileAt(source) != held->second) {
      return error::kAccessDenied;
    }
  }
  return Move(from, to, true);
}

int SyncDirectory(const char* path) {
  std::string normal;
  return Normalize(path, normal) && IsDirectoryPath(normal) ? 0 : error::kFileNotFound;
}

// A file's identity is its node; a directory's, its path.
void DescribeFile(const Node& node, host::EntryInfo* info) {
  info->device = 1;
  info->isDirectory = false;
  info->readOnly = node->readOnly;
  info->kind = host::EntryKind::kRegular;
  info->identity = host::FileIdentity{1, reinterpret_cast<std::uintptr_t>(node.get())};
  info->owner = 0;
  info->group = 0;
  info->mode = node->readOnly ? 0444 : 0644;
}

// No links on this disk: an entry and the file it leads to are one.
int Stat(const char* path, host::EntryInfo* info) {
  std::string normal;
  if (!Normalize(path, normal)) return error::kFileNotFound;
  if (IsDirectoryPath(normal)) {
    const host::FileIdentity identity{2, std::hash<std::string>{}(normal)};
    *info = host::EntryInfo{true, false, 1, host::EntryKind::kDirectory, identity, 0, 0, 0755};
    return 0;
  }
  Node node = FileAt(normal);
  if (node == nullptr) return CheckParent(normal) != 0 ? CheckParent(normal) : error::kFileNotFound;
  DescribeFile(node, info);
  return 0;
}

int StatHandle(int handle, host::EntryInfo* info) {
  auto found = disk.handles.find(handle);
  if (found == disk.handles.end()) return 6;
  DescribeFile(found->second, info);
  return 0;
}

int CreateNew(const char* path, int* handle) {
  std::string normal;
  if (!Normalize(path, normal)) return error::kFileNotFound;
  if (IsDirectoryPath(normal) || FileAt(normal) != nullptr) return error::kAccessDenied;
  const int parent = CheckParent(normal);
  if (parent != 0) return parent;
  Node node = std::make_shared<File>();
  disk.files[normal] = node;
  disk.opened.push_back(normal);
  *handle = NewHandle(node, true);
  return 0;
}

int RemoveEntry(const char* path) {
  std::string normal;
  if (!Normalize(path, normal)) return error::kFileNotFound;
  if (IsDirectoryPath(normal)) return error::kAccessDenied;
  return disk.files.erase(normal) > 0 ? 0 : error::kFileNotFound;
}

int TakeAttributes(int handle, const host::EntryInfo* model) {
  auto found = disk.handles.find(handle);
  if (found == disk.handles.end()) return 6;
  found->second->readOnly = model->readOnly;
  return 0;
}

int Duplicate(int handle, int* copy) {
  auto found = disk.handles.find(handle);
  if (found == disk.handles.end()) return 6;
  *copy = NewHandle(found->second, disk.writable[handle]);
  return 0;
}

// Holds: only one run at a time is ever on this disk, so every hold is free.
int OpenToHold(const char* path, bool, int* handle) {
  std::string normal;
  if (!Normalize(path, normal)) return error::kFileNotFound;
  if (IsDirectoryPath(normal)) return error::kAccessDenied;
  Node node = FileAt(normal);
  if (node == nullptr) return CheckParent(normal) != 0 ? CheckParent(normal) : error::kFileNotFound;
  *handle = NewHandle(node, false);
  return 0;
}

host::LockAttempt HoldAtOnce(int handle, int* failure) {
  if (disk.handles.count(handle) > 0) return host::LockAttempt::kTaken;
  *failure = 6;
  return host::LockAttempt::kFailed;
}

// The entries of a directory as readdir gives them: "." and ".." first.
int List(const char* directory, host::EntryVisitor visit, void* context) {
  std::string normal;
  if (!Normalize(directory, normal)) return error::kFileNotFound;
  if (!IsDirectoryPath(normal)) {
    return FileAt(normal) != nullptr ? error::kPathNotFound : error::kFileNotFound;
  }
  std::set<std::string> names{".", ".."};
  auto childName = [&normal](const std::string& path) -> std::string {
    if (path.empty() || ParentOf(path) != normal) return std::string();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  };
  for (const auto& [path, node] : disk.files) {
    if (std::string name = childName(path); !name.empty()) names.insert(name);
  }
  for (const std::string& path : disk.directories) {
    if (std::string name = childName(path); !name.empty()) names.insert(name);
  }
  for (const std::string& name : names) {
    if (!visit(name.c_str(), context)) break;
  }
  return 0;
}

// The terminal: 80 by 25, the cursor at the top left, every byte taken.
int OpenTerminal(int* handle) {
  *handle = 1;
  return 0;
}
bool TerminalSize(int, int* columns, int* rows) {
  *columns = 80;
  *rows = 25;
  return true;
}
int EnterRunModes(int) { return 0; }
void RestoreModes(int) {}
int WriteTerminal(int, const std::uint8_t*, int) { return 0; }
bool QueryCursor(int, int, int* column, int* row) {
  *column = 1;
  *row = 1;
  return true;
}
void DiscardInput(int) {}
// Standard output is captured in memory, never this terminal.
bool ShowsStandardOutput(int) { return false; }
void CloseTerminal(int) {}

// Every turn is free at once, so a run never waits for it; no turn file is made.
int OpenAnyTurn(const char*, int* handle) {
  *handle = 0;
  return 0;
}
host::LockAttempt TakeAtOnce(int, int*) { return host::LockAttempt::kTaken; }

// Standard output goes into a file in memory, emptied before each run.
int CaptureStandardOutput() {
  static int capture = -1;
  if (capture < 0) {
    capture = memfd_create("standard-output", 0);
    if (capture < 0 || dup2(capture, STDOUT_FILENO) < 0) std::abort();
  }
  return capture;
}

std::string TakeStandardOutput(int capture) {
  const off_t size = lseek(capture, 0, SEEK_END);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (!bytes.empty() && pread(capture, bytes.data(), bytes.size(), 0) < 0) std::abort();
  return bytes;
}

}  // namespace

void Reset() {
  disk.files.clear();
  disk.directories = {""};
  disk.handles.clear();
  disk.writable.clear();
  disk.opened.clear();
  host::fileOps =
      host::FileOps{Open,       Create,    ReadAt,      WriteAt,        Size,     Sync, Close,
                    Remove,     Rename,    Replace,     SyncDirectory,  Stat,     List, Stat,
                    StatHandle, CreateNew, RemoveEntry, TakeAttributes, Duplicate};
  host::fileHoldOps.open = OpenToHold;
  host::fileHoldOps.tryHold = HoldAtOnce;
  host::terminalOps = host::TerminalOps{OpenTerminal, TerminalSize,        EnterRunModes,
                                        RestoreModes, WriteTerminal,       QueryCursor,
                                        DiscardInput, ShowsStandardOutput, CloseTerminal};
  host::nameOps = host::NameOps{CreateUnique, CreateOrOpen, LinkNew, Claim,
                                Identify,     ShareLike,    KindOf};
  host::turnLockOps.open = OpenAnyTurn;
  host::turnLockOps.tryLock = TakeAtOnce;
}

void AddDirectory(const std::string& path) {
  std::string normal;
  if (Normalize(path.c_str(), normal)) disk.directories.insert(normal);
}

void AddFile(const std::string& path, const std::string& bytes, bool readOnly) {
  std::string normal;
  if (!Normalize(path.c_str(), normal)) return;
  disk.files[normal] = std::make_shared<File>(File{bytes, readOnly});
}

std::map<std::string, File> Files() {
  std::map<std::string, File> files;
  for (const auto& [path, node] : disk.files) files[path] = *node;
  return files;
}

const std::vector<std::string>& Opened() { return disk.opened; }

int OpenHandles() { return static_cast<int>(disk.handles.size()); }

RunEnd Run(int (*programMain)(int, char**), const std::vector<std::string>& arguments) {
  const int capture = CaptureStandardOutput();
  if (ftruncate(capture, 0) != 0 || lseek(capture, 0, SEEK_SET) != 0) std::abort();
  std::vector<std::string> words{"program"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  RunEnd end{false, 0, std::string()};
  try {
    end.exitCode = programMain(static_cast<int>(words.size()), argv.data());
  } catch (const host::ProcessEnd& stop) {
    end.ended = true;
    end.exitCode = stop.exitCode;
  }
  end.standardOutput = TakeStandardOutput(capture);
  return end;
}

void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace memory_disk
