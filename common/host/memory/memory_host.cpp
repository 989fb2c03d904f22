// The host in memory: a small disk, a terminal, standard output and error,
// the clock and the break, with no system beneath.
#include "common/host/memory/memory_host.h"

#include <cstring>
#include <functional>
#include <set>

#include "common/host/host_errors.h"

namespace qlt {

namespace {

using File = MemoryHost::File;
using Node = std::shared_ptr<File>;

struct DiskState {
  std::map<std::string, Node> files;
  std::set<std::string> directories{""};
  std::map<int, Node> handles;
  std::map<int, bool> writable;
  int nextHandle = 10;
  std::vector<std::string> opened;
};

}  // namespace

// Every operation on the disk's state; handles count up from 10.
class MemoryHost::Disk {
 public:
  DiskState disk;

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
    normal.clear();
    if (absolute) normal.push_back('/');
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) normal.push_back('/');
      normal.append(parts[i]);
    }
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

  int Open(const char* path, OpenMode mode, int* handle, EntryInfo* info) {
    std::string normal;
    if (!Normalize(path, normal)) return error::kFileNotFound;
    if (IsDirectoryPath(normal)) return error::kAccessDenied;
    Node node = FileAt(normal);
    if (node == nullptr) return error::kFileNotFound;
    const bool canWrite = mode == OpenMode::kReadWrite;
    if (canWrite && node->readOnly) return error::kAccessDenied;
    disk.opened.push_back(normal);
    *handle = NewHandle(node, canWrite);
    DescribeFile(node, info);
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

  int Truncate(int handle, std::int64_t bytes) {
    auto found = disk.handles.find(handle);
    if (found == disk.handles.end() || !disk.writable[handle]) return 6;
    found->second->bytes.resize(static_cast<std::size_t>(bytes));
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
    if (node == nullptr)
      return IsDirectoryPath(source) ? error::kAccessDenied : error::kFileNotFound;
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
      std::string name =
          (directory.empty() ? "" : directory + "/") + prefix + "N" + digits + extension;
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

  // A new name for a file, in the place of nothing: the old name goes.
  int PlaceNew(const char* from, const char* to, bool* taken) {
    std::string source;
    std::string target;
    if (!Normalize(from, source) || !Normalize(to, target)) return error::kFileNotFound;
    Node node = FileAt(source);
    if (node == nullptr) return error::kFileNotFound;
    *taken = FileAt(target) != nullptr || IsDirectoryPath(target);
    if (*taken) return 0;
    const int parent = CheckParent(target);
    if (parent != 0) return parent;
    disk.files.erase(source);
    disk.files[target] = node;
    return 0;
  }

  int MakeDirectory(const char* path, bool* taken) {
    std::string normal;
    if (!Normalize(path, normal)) return error::kFileNotFound;
    *taken = FileAt(normal) != nullptr || IsDirectoryPath(normal);
    if (*taken) return 0;
    const int parent = CheckParent(normal);
    if (parent != 0) return parent;
    disk.directories.insert(normal);
    return 0;
  }

  bool HoldsAnything(const std::string& directory) {
    const std::string inside = directory + "/";
    auto within = [&inside](const std::string& path) {
      return path.compare(0, inside.size(), inside) == 0;
    };
    for (const auto& [path, node] : disk.files) {
      if (within(path)) return true;
    }
    for (const std::string& path : disk.directories) {
      if (within(path)) return true;
    }
    return false;
  }

  int RemoveDirectory(const char* path) {
    std::string normal;
    if (!Normalize(path, normal)) return error::kFileNotFound;
    if (!IsDirectoryPath(normal))
      return FileAt(normal) != nullptr ? error::kPathNotFound : error::kFileNotFound;
    if (normal.empty() || normal == "/" || HoldsAnything(normal)) return error::kAccessDenied;
    disk.directories.erase(normal);
    return 0;
  }

  // A file, or a directory with everything in it, to a new name, in the place
  // of nothing or of an empty directory.
  int MoveNew(const char* from, const char* to, bool* taken) {
    std::string source;
    std::string target;
    if (!Normalize(from, source) || !Normalize(to, target)) return error::kFileNotFound;
    if (!IsDirectoryPath(source)) return PlaceNew(from, to, taken);
    *taken = FileAt(target) != nullptr || (IsDirectoryPath(target) && HoldsAnything(target));
    if (*taken) return 0;
    const int parent = CheckParent(target);
    if (parent != 0) return parent;
    disk.directories.erase(target);
    const std::string inside = source + "/";
    auto moved = [&](const std::string& path) { return target + path.substr(source.size()); };
    std::map<std::string, Node> files;
    for (const auto& [path, node] : disk.files) {
      files[path.compare(0, inside.size(), inside) == 0 ? moved(path) : path] = node;
    }
    std::set<std::string> directories;
    for (const std::string& path : disk.directories) {
      directories.insert(path == source || path.compare(0, inside.size(), inside) == 0 ? moved(path)
                                                                                       : path);
    }
    disk.files = std::move(files);
    disk.directories = std::move(directories);
    return 0;
  }

  int ShareLike(int handle, const char*, bool) { return disk.handles.count(handle) > 0 ? 0 : 6; }

  int Replace(const char* from, const char* to, int handle) {
    std::string source;
    if (handle >= 0) {
      auto held = disk.handles.find(handle);
      if (!Normalize(from, source) || held == disk.handles.end() ||
          FileAt(source) != held->second) {
        return error::kAccessDenied;
      }
    }
    return Move(from, to, true);
  }

  // A file's identity is its node; a directory's, its path.
  void DescribeFile(const Node& node, EntryInfo* info) {
    info->device = 1;
    info->isDirectory = false;
    info->readOnly = node->readOnly;
    info->kind = EntryKind::kRegular;
    info->identity = FileIdentity{1, reinterpret_cast<std::uintptr_t>(node.get())};
    info->owner = 0;
    info->group = 0;
    info->mode = node->readOnly ? 0444 : 0644;
    info->size = static_cast<std::int64_t>(node->bytes.size());
    info->changed = 0;
  }

  // No links on this disk: an entry and the file it leads to are one.
  int Stat(const char* path, EntryInfo* info) {
    std::string normal;
    if (!Normalize(path, normal)) return error::kFileNotFound;
    if (IsDirectoryPath(normal)) {
      const FileIdentity identity{2, std::hash<std::string>{}(normal)};
      *info = EntryInfo{true, false, 1, EntryKind::kDirectory, identity, 0, 0, 0755, 0, 0};
      return 0;
    }
    Node node = FileAt(normal);
    if (node == nullptr)
      return CheckParent(normal) != 0 ? CheckParent(normal) : error::kFileNotFound;
    DescribeFile(node, info);
    return 0;
  }

  int StatHandle(int handle, EntryInfo* info) {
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

  int TakeAttributes(int handle, const EntryInfo* model) {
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
    if (node == nullptr)
      return CheckParent(normal) != 0 ? CheckParent(normal) : error::kFileNotFound;
    *handle = NewHandle(node, false);
    return 0;
  }

  HoldAttempt HoldAtOnce(int handle, int* failure) {
    if (disk.handles.count(handle) > 0) return HoldAttempt::kTaken;
    *failure = 6;
    return HoldAttempt::kFailed;
  }

  // The entries of a directory as readdir gives them: "." and ".." first.
  int List(const char* directory, EntryVisitor visit, void* context) {
    std::string normal;
    if (!Normalize(directory, normal)) return error::kFileNotFound;
    if (!IsDirectoryPath(normal)) {
      return FileAt(normal) != nullptr ? error::kPathNotFound : error::kFileNotFound;
    }
    std::set<std::string> names{".", ".."};
    auto childName = [this, &normal](const std::string& path) -> std::string {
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
};

namespace {

int Raw(Handle handle) { return static_cast<int>(handle); }

// Runs `open`, which gives a handle number, and hands it over as a handle.
template <typename Open>
int GiveHandle(Handle* handle, Open&& open) {
  int number = -1;
  const int error = open(&number);
  if (error == 0) *handle = static_cast<Handle>(number);
  return error;
}

// The handle of the terminal, apart from the files'.
constexpr TerminalHandle kTerminal = static_cast<TerminalHandle>(1);

}  // namespace

MemoryHost::MemoryHost() : disk_(std::make_unique<Disk>()) {}
MemoryHost::~MemoryHost() = default;

void MemoryHost::Reset() {
  disk_ = std::make_unique<Disk>();
  standardOutput_.clear();
  standardError_.clear();
  breakRequested_ = false;
  clock_ = 0;
}

void MemoryHost::AddDirectory(const std::string& path) {
  std::string normal;
  if (disk_->Normalize(path.c_str(), normal)) disk_->disk.directories.insert(normal);
}

void MemoryHost::AddFile(const std::string& path, const std::string& bytes, bool readOnly) {
  std::string normal;
  if (!disk_->Normalize(path.c_str(), normal)) return;
  disk_->disk.files[normal] = std::make_shared<File>(File{bytes, readOnly});
}

std::map<std::string, MemoryHost::File> MemoryHost::Files() const {
  std::map<std::string, File> files;
  for (const auto& [path, node] : disk_->disk.files) files[path] = *node;
  return files;
}

const std::vector<std::string>& MemoryHost::Opened() const { return disk_->disk.opened; }

int MemoryHost::OpenHandles() const { return static_cast<int>(disk_->disk.handles.size()); }

// The arguments joined with single blanks, as the platform hosts give them.
int MemoryHost::commandTail(int argc, char** argv, std::uint8_t* tail, int capacity) {
  int length = 0;
  const auto put = [&](char c) {
    if (length < capacity) tail[length] = static_cast<std::uint8_t>(c);
    ++length;
  };
  for (int i = 1; i < argc; ++i) {
    if (i > 1) put(' ');
    for (const char* p = argv[i]; *p != '\0'; ++p) put(*p);
  }
  return length;
}

int MemoryHost::writeStandardOutput(const std::uint8_t* bytes, int count, int* put) {
  standardOutput_.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  *put = count;
  return 0;
}

int MemoryHost::writeStandardError(const std::uint8_t* bytes, int count) {
  standardError_.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  return 0;
}

int MemoryHost::open(const char* path, OpenMode mode, Handle* handle, EntryInfo* info) {
  return GiveHandle(handle, [&](int* h) { return disk_->Open(path, mode, h, info); });
}
// Every file of this disk may be read and written by all, so a private file
// is made as any new one.
int MemoryHost::create(const char* path, CreateHow how, Handle* handle) {
  return GiveHandle(handle, [&](int* h) {
    return how == CreateHow::kOrEmpty ? disk_->Create(path, h) : disk_->CreateNew(path, h);
  });
}
int MemoryHost::readAt(Handle handle, std::int64_t offset, void* bytes, std::size_t count,
                       std::size_t* got) {
  return disk_->ReadAt(Raw(handle), offset, bytes, count, got);
}
int MemoryHost::writeAt(Handle handle, std::int64_t offset, const void* bytes, std::size_t count,
                        std::size_t* put) {
  return disk_->WriteAt(Raw(handle), offset, bytes, count, put);
}
int MemoryHost::size(Handle handle, std::int64_t* bytes) { return disk_->Size(Raw(handle), bytes); }
int MemoryHost::truncate(Handle handle, std::int64_t bytes) {
  return disk_->Truncate(Raw(handle), bytes);
}
int MemoryHost::sync(Handle handle) { return disk_->Sync(Raw(handle)); }
int MemoryHost::close(Handle handle) { return disk_->Close(Raw(handle)); }
int MemoryHost::remove(const char* path) { return disk_->Remove(path); }
int MemoryHost::rename(const char* from, const char* to) { return disk_->Rename(from, to); }
int MemoryHost::replace(const char* from, const char* to, Handle handle) {
  return disk_->Replace(from, to, Raw(handle));
}
// No links on this disk: an entry and the file it leads to are one.
int MemoryHost::stat(const char* path, bool, EntryInfo* info) { return disk_->Stat(path, info); }
int MemoryHost::list(const char* directory, EntryVisitor visit, void* context) {
  return disk_->List(directory, visit, context);
}
int MemoryHost::statHandle(Handle handle, EntryInfo* info) {
  return disk_->StatHandle(Raw(handle), info);
}
int MemoryHost::removeEntry(const char* path) { return disk_->RemoveEntry(path); }
int MemoryHost::takeAttributes(Handle handle, const EntryInfo* model) {
  return disk_->TakeAttributes(Raw(handle), model);
}
int MemoryHost::duplicate(Handle handle, Handle* copy) {
  return GiveHandle(copy, [&](int* h) { return disk_->Duplicate(Raw(handle), h); });
}
int MemoryHost::createUnique(const char* directory, const char* prefix, const char* extension,
                             std::string* path, Handle* handle) {
  return GiveHandle(
      handle, [&](int* h) { return disk_->CreateUnique(directory, prefix, extension, path, h); });
}
int MemoryHost::placeNew(const char* from, const char* to, bool* taken) {
  return disk_->PlaceNew(from, to, taken);
}
int MemoryHost::makeDirectory(const char* path, const char*, bool* taken) {
  return disk_->MakeDirectory(path, taken);
}
int MemoryHost::removeDirectory(const char* path) { return disk_->RemoveDirectory(path); }
int MemoryHost::moveNew(const char* from, const char* to, bool* taken) {
  return disk_->MoveNew(from, to, taken);
}
int MemoryHost::shareLike(Handle handle, const char* directory, bool writersOnly) {
  return disk_->ShareLike(Raw(handle), directory, writersOnly);
}
int MemoryHost::openHold(const char* path, bool followLinks, Handle* handle) {
  return GiveHandle(handle, [&](int* h) { return disk_->OpenToHold(path, followLinks, h); });
}
HoldAttempt MemoryHost::tryHold(Handle handle, int* error) {
  return disk_->HoldAtOnce(Raw(handle), error);
}
int MemoryHost::openTerminal(TerminalHandle* handle) {
  *handle = kTerminal;
  return 0;
}
bool MemoryHost::terminalSize(TerminalHandle, int* columns, int* rows) {
  *columns = 80;
  *rows = 25;
  return true;
}
bool MemoryHost::queryCursor(TerminalHandle, int, int* column, int* row) {
  *column = 1;
  *row = 1;
  return true;
}

}  // namespace qlt
