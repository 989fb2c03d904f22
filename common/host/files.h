// The host's file operations, as one table so that a test can swap any entry
// for one that fails. Every entry gives 0 or the system's error number; the
// host's own error codes never leave the host layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

enum class OpenMode { kReadOnly, kReadWrite };

// What kind of entry a name is: a regular file, a directory, a symbolic link
// (seen only when links are not followed) or anything else (a named pipe, a
// socket, a device).
enum class EntryKind { kRegular, kDirectory, kLink, kOther };

// Which file an entry or a handle is: two are the same file exactly when both
// numbers are equal.
struct FileIdentity {
  std::uint64_t device;
  std::uint64_t number;

  bool operator==(const FileIdentity&) const = default;
};

struct EntryInfo {
  bool isDirectory;
  bool readOnly;  // the read-only attribute: no write permission for the owner
  std::uint32_t device;
  EntryKind kind;
  FileIdentity identity;
  // The owner, the group and the permission bits, as the host keeps them.
  std::uint32_t owner;
  std::uint32_t group;
  std::uint32_t mode;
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
  int (*rename)(const char* from, const char* to);  // never replaces
  // Puts the file at `from` in the place of the file `to` leads to, in one
  // atomic step, and flushes both directories. A symbolic link at `to` is
  // followed and stays: the file it leads to is the one replaced. With a
  // handle (not -1), the file moved must be the one open as `handle`, at
  // `from` before the step and in the place afterwards; otherwise it gives 5.
  int (*replace)(const char* from, const char* to, int handle);
  int (*syncDirectory)(const char* path);
  // Links followed.
  int (*stat)(const char* path, EntryInfo* info);
  int (*list)(const char* directory, EntryVisitor visit, void* context);
  // The entry itself: a symbolic link is not followed.
  int (*statEntry)(const char* path, EntryInfo* info);
  int (*statHandle)(int handle, EntryInfo* info);
  // Creates a new, empty file for reading and writing that only its owner may
  // read or write; never through a symbolic link and never over anything
  // already there (then it gives 5).
  int (*createNew)(const char* path, int* handle);
  // Removes the entry itself (a link, never what it leads to), whatever its
  // read-only attribute; a directory gives 5.
  int (*removeEntry)(const char* path);
  // Gives the file open as `handle` the owner and the group of `model` as far
  // as this run may set them (all of it as the superuser, the group when the
  // run is in it), then the mode of `model`, and hands the change to stable
  // storage.
  int (*takeAttributes)(int handle, const EntryInfo* model);
  // A second handle of the same open file: what is taken through one holds
  // for both until the last of them is closed.
  int (*duplicate)(int handle, int* copy);
};

// The table the layer calls; tests may change its entries.
extern FileOps fileOps;
// The host's own operations, to restore a swapped entry.
extern const FileOps kHostFileOps;

}  // namespace host
