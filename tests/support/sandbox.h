// A fresh directory for one test, removed with everything in it when the test
// ends, and helpers that write and read its files as exact bytes. Names are
// relative to the sandbox and may hold directories ("door/GATEBAR.LOK").
// An unexpected error of the file system fails the running test.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class Sandbox {
 public:
  // A new, empty directory under $TMPDIR (or /tmp).
  Sandbox();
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

  // Permission bits (e.g. 0444 for a read-only file).
  void SetMode(std::string_view name, mode_t mode) const;
  mode_t Mode(std::string_view name) const;

  // The names in a directory of the sandbox ("" for the sandbox itself),
  // sorted by byte value.
  std::vector<std::string> Names(std::string_view directory = "") const;


 private:
  std::string path_;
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
