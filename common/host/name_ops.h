// The host's operations on names that several runs, on one machine or on
// several sharing a directory over a network file system, may race for: a new
// file under a name no one else has, a second name that is given only while
// it is free, a name taken away to a unique one, and what an entry or an open
// file is. None of them ever follows a symbolic link to write. One table of
// operations, so that a test can swap any entry. Entries that can fail give 0
// or the system's error number.
#pragma once

#include <cstdint>
#include <string>

namespace host {

enum class NameKind {
  kNone,          // nothing of that name
  kRegular,       // a regular file, or a symbolic link to one
  kLinkToOther,   // a symbolic link that leads to no regular file
  kOther,         // a directory, a device, a named pipe, a socket
};

// What an open file is: the same pair means the same file.
struct OpenIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool regular = false;
};

struct NameOps {
  // Creates a new file in `directory` under a name that was free (the prefix
  // and extension given, a unique part between), exclusively and never
  // through a link, readable and writable by its owner alone. Gives the new
  // file's path and handle.
  int (*createUnique)(const char* directory, const char* prefix, const char* extension,
                      std::string* path, int* handle);
  // Creates `path` exclusively (never through a link) or, when a regular file
  // is there, opens it for reading and writing; gives whether it was created.
  // A link at the name, or an entry that is no regular file, gives 5.
  int (*createOrOpen)(const char* path, int* handle, bool* created);
  // Gives `to` as a second name of the file `from` names, only while `to` is
  // free: `taken` is true, and nothing changes, when an entry of that name is
  // there.
  int (*linkNew)(const char* from, const char* to, bool* taken);
  // Takes the name `path` away to a new unique name in the same directory
  // (never replacing anything) and gives that name; `gone` is true, and
  // nothing changes, when there is no entry at `path`. A directory or a
  // read-only file is not taken: 5, as deleting it would give.
  int (*claim)(const char* path, const char* prefix, const char* extension, std::string* claimed,
               bool* gone);
  int (*identify)(int handle, OpenIdentity* identity);
  // Gives the open file the read and write bits of `directory`'s classes:
  // `writersOnly` keeps them only for the classes that may write the
  // directory; otherwise each class gets the directory's own read and write
  // bits. The file also takes the directory's group where the host allows.
  int (*shareLike)(int handle, const char* directory, bool writersOnly);
  NameKind (*kindOf)(const char* path);
};

// The table the layer calls; tests may change its entries.
extern NameOps nameOps;
// The host's own operations, to restore a swapped entry.
extern const NameOps kHostNameOps;

}  // namespace host
