// The host's file operations, as one table so that a test can swap any entry
// for one that fails. Every entry gives 0 or the system's error number; the
// host's own error codes never leave the host layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

enum class OpenMode { kReadOnly, kReadWrite };

struct EntryInfo {
  bool isDirectory;
  bool readOnly;  // the read-only attribute: no write permission for the owner
  std::uint32_t device;
  // With the device, which entry this is; 0 where the host cannot tell.
  std::uint64_t inode;
};

// Called for each name in a directory; gives false to stop the listing.
using EntryVisitor = bool (*)(const char* name, void* context);

struct FileOps {
  int (*open)(const char* path, OpenMode mode, int* handle);
  int (*create)(const char* path, int* handle);
  int (*readAt)(int handle, std::int64_t offset, void* bytes, std::size_t count, std::size_t* got);
  int (*writeAt)(int handle, std::int64_t offset, const void* bytes, std::size_t count,
                 std::size_t* put);
  int (*size)(int handle, std::int64_t* bytes);
  int (*sync)(int handle);
  int (*close)(int handle);
  int (*remove)(const char* path);
  int (*rename)(const char* from, const char* to);   // never replaces
  int (*replace)(const char* from, const char* to);  // atomically replaces `to`
  int (*syncDirectory)(const char* path);
  int (*stat)(const char* path, EntryInfo* info);
  int (*list)(const char* directory, EntryVisitor visit, void* context);
};

// The table the layer calls; tests may change its entries.
extern FileOps fileOps;
// The host's own operations, to restore a swapped entry.
extern const FileOps kHostFileOps;

}  // namespace host
