// A fresh directory for one test, removed with everything in it when the test
// ends, and helpers that write and read its files as exact bytes. Names are
// relative to the sandbox and may hold directories ("door/GATEBAR.LOK").
// An unexpected error of the file system fails the running test.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Files and directories by their path in a directory tree ("a/b"): a file as
// its bytes, a directory as kDirectory.
using Files = std::map<std::string, std::string>;
inline constexpr char kDirectory[] = "<directory>";

// The files with every directory that holds one of them.
Files WithDirectories(Files files);

class Sandbox {
 public:
  // A new, empty directory under $TMPDIR (or /tmp), or under `parent`.
  Sandbox();
  explicit Sandbox(const std::string& parent);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // The sandbox's absolute path, and that of a name in it.
  const std::string& Path() const { return path_; }
  std::string PathOf(std::string_view name) const;

  // Writes the bytes as the whole file, making the directories it needs.
  void Write(std::string_view name, std::string_view bytes) const;
  // The file's bytes; a missing file fails the test and gives "".
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  void MakeDirectory(std::string_view name) const;
  // Removes a file, a link or an empty directory; a missing name is no error.
  void Remove(std::string_view name) const;

  // Makes every file and directory of `files` in the sandbox's directory
  // `under` ("" for the sandbox itself), with the directories they need.
  void Lay(const Files& files, std::string_view under = "") const;
  // Everything under the sandbox, directories included; a link is listed as
  // the file or directory it leads to.
  Files Contents() const;

  // Permission bits (e.g. 0444 for a read-only file).
  void SetMode(std::string_view name, mode_t mode) const;
  mode_t Mode(std::string_view name) const;

  // The names in a directory of the sandbox ("" for the sandbox itself),
  // sorted by byte value.
  std::vector<std::string> Names(std::string_view directory = "") const;

 private:
  std::string path_;
};

// A small file system (a tmpfs of a few kilobytes) mounted on a new directory
// of a sandbox for the object's life: a disk to fill or to make read-only.
// Mounting needs root; without it, or when the mount fails, Mounted() is
// false and Why() says why.
class SmallDisk {
 public:
  SmallDisk(const Sandbox& sandbox, std::string_view directory, int kilobytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }

  // Takes every byte that is left, in the one file kFiller on the disk.
  static constexpr char kFiller[] = "FILLER";
  void Fill() const;
  void MakeReadOnly() const;

 private:
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};

// Long names, for tools that must use a name whole however long it is. Names
// are relative to the directory `root` (a sandbox, a board).
//
// A name of exactly `length` characters that ends in "/" and `leaf` (or, with
// an empty leaf, names a directory). The directories on the way, at most 150
// characters each, are made.
std::string MakeLongName(const std::string& root, std::size_t length, std::string_view leaf);

// Writes `bytes` at each of these names that can be a file beside the ones a
// test uses (its directory is there and nothing is there yet), and gives the
// names written: the files a tool that cut a name short would have used, to
// be found untouched afterwards.
std::vector<std::string> PlantNearNames(const std::string& root,
                                        const std::vector<std::string>& names,
                                        std::string_view bytes);

// What cutting `name` would leave: its first 60, 79 and 255 characters (the
// capacities a DOS tool cut names to) where it is longer, and the name
// without its last character.
std::vector<std::string> CutsOf(std::string_view name);

// Every entry under `root`, directories included, relative to it, sorted.
std::vector<std::string> AllNamesUnder(const std::string& root);

}  // namespace test_support
