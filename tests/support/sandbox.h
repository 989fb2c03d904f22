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

}  // namespace test_support
