#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace test_support {

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

Files WithDirectories(Files files) {
  Files directories;
  for (const auto& [name, bytes] : files) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      directories[name.substr(0, slash)] = kDirectory;
    }
  }
  files.merge(directories);
  return files;
}

#if !defined(_WIN32)
Sandbox::Sandbox()
    : Sandbox([] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
      }()) {}
#endif

#if defined(_WIN32)
// The layer's tests built for Windows: a new directory in the system's
// directory for temporary files, named by the process and the clock.
Sandbox::Sandbox() : Sandbox(fs::temp_directory_path().string()) {}

Sandbox::Sandbox(const std::string& parent) {
  for (unsigned attempt = 0; path_.empty() && attempt < 100; ++attempt) {
    const std::string candidate = parent + "\\qlt-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(GetTickCount64()) + "-" + std::to_string(attempt);
    if (CreateDirectoryA(candidate.c_str(), nullptr)) path_ = candidate;
  }
  if (path_.empty()) ADD_FAILURE() << "cannot make a sandbox in " << parent;
}
#else
Sandbox::Sandbox(const std::string& parent) {
  std::string pattern = parent + "/qlt-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a sandbox from " << pattern << ": " << std::strerror(errno);
  }
  path_ = pattern;
}
#endif

Sandbox::~Sandbox() {
  // A test may leave read-only files and directories behind; make every
  // directory writable again so that a user other than root can remove it.
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(path_, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->is_directory(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

std::string Sandbox::PathOf(std::string_view name) const {
  if (name.empty()) return path_;
  return path_ + "/" + std::string(name);
}

void Sandbox::Write(std::string_view name, std::string_view bytes) const {
  const fs::path target = PathOf(name);
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << target;
}

std::string Sandbox::Read(std::string_view name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << PathOf(name);
    return "";
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Sandbox::Exists(std::string_view name) const {
#if defined(_WIN32)
  return GetFileAttributesA(PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat info;
  return lstat(PathOf(name).c_str(), &info) == 0;
#endif
}

void Sandbox::MakeDirectory(std::string_view name) const {
  std::error_code error;
  fs::create_directories(PathOf(name), error);
  if (error) ADD_FAILURE() << "cannot make directory " << PathOf(name) << ": " << error.message();
}

void Sandbox::Remove(std::string_view name) const {
  std::error_code error;
  fs::remove(PathOf(name), error);
  if (error) ADD_FAILURE() << "cannot remove " << PathOf(name) << ": " << error.message();
}

void Sandbox::Lay(const Files& files, std::string_view under) const {
  const fs::path root = PathOf(under);
  for (const auto& [name, bytes] : files) {
    const fs::path path = root / name;
    std::error_code error;
    if (bytes == kDirectory) {
      fs::create_directories(path, error);
      if (error) ADD_FAILURE() << "cannot make directory " << path << ": " << error.message();
      continue;
    }
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
  }
}

Files Sandbox::Contents() const {
  Files files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(path_, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    // By name: a link is listed where it stands, not where it leads.
    const std::string name = it->path().lexically_relative(path_).string();
    files[name] = it->is_directory() ? std::string(kDirectory) : ReadWhole(it->path());
  }
  if (error) ADD_FAILURE() << "cannot list " << path_ << ": " << error.message();
  return files;
}

void Sandbox::SetMode(std::string_view name, mode_t mode) const {
  if (chmod(PathOf(name).c_str(), mode) != 0) {
    ADD_FAILURE() << "cannot change the mode of " << PathOf(name) << ": " << std::strerror(errno);
  }
}

mode_t Sandbox::Mode(std::string_view name) const {
  struct stat info;
  if (stat(PathOf(name).c_str(), &info) != 0) {
    ADD_FAILURE() << "cannot stat " << PathOf(name) << ": " << std::strerror(errno);
    return 0;
  }
  return info.st_mode & 07777;
}

std::vector<std::string> Sandbox::Names(std::string_view directory) const {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(PathOf(directory), error)) {
    names.push_back(entry.path().filename().string());
  }
  if (error) ADD_FAILURE() << "cannot list " << PathOf(directory) << ": " << error.message();
  std::sort(names.begin(), names.end());
  return names;
}

#if defined(_WIN32)
// No small disk on Windows: the tests that fill one or make it read-only run
// on Linux.
SmallDisk::SmallDisk(const Sandbox& sandbox, std::string_view directory, int)
    : path_(sandbox.PathOf(directory)), why_("no small disk is mounted on Windows") {}

SmallDisk::~SmallDisk() {}

void SmallDisk::Fill() const {}

void SmallDisk::MakeReadOnly() const {}
#else
SmallDisk::SmallDisk(const Sandbox& sandbox, std::string_view directory, int kilobytes)
    : path_(sandbox.PathOf(directory)) {
  if (geteuid() != 0) {
    why_ = "mounting a tmpfs needs root";
    return;
  }
  sandbox.MakeDirectory(directory);
  const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
  if (mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

void SmallDisk::Fill() const {
  const int fd =
      open((path_ + "/" + kFiller).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "cannot fill the disk: " << std::strerror(errno);
    return;
  }
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "f", 1) > 0) {
  }
  close(fd);
}

void SmallDisk::MakeReadOnly() const {
  if (mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    ADD_FAILURE() << "cannot make the disk read-only: " << std::strerror(errno);
  }
}
#endif

std::string MakeLongName(const std::string& root, std::size_t length, std::string_view leaf) {
  constexpr std::size_t kLongestDirectory = 150;
  const std::size_t leafPart = leaf.empty() ? 0 : leaf.size() + 1;
  if (length <= leafPart) {
    ADD_FAILURE() << "no room for directories in a name of " << length << " characters";
    return std::string(leaf);
  }
  std::string name;
  std::size_t left = length - leafPart;
  char fill = 'a';
  // Directories of the longest length while a last one of at least a
  // character remains after the separator.
  while (left > kLongestDirectory + 1) {
    name += std::string(kLongestDirectory, fill) + "/";
    left -= kLongestDirectory + 1;
    fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
  }
  name += std::string(left, fill);
  std::error_code error;
  fs::create_directories(root + "/" + name, error);
  if (error) ADD_FAILURE() << "cannot make directory " << name << ": " << error.message();
  if (!leaf.empty()) name += '/' + std::string(leaf);
  if (name.size() != length) ADD_FAILURE() << "a long name came out " << name.size() << " long";
  return name;
}

std::vector<std::string> PlantNearNames(const std::string& root,
                                        const std::vector<std::string>& names,
                                        std::string_view bytes) {
  std::vector<std::string> planted;
  for (const std::string& name : names) {
    if (name.empty() || name.back() == '/') continue;
    const fs::path path = root + "/" + name;
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error)) ||
        !fs::is_directory(path.parent_path(), error)) {
      continue;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
    planted.push_back(name);
  }
  return planted;
}

std::vector<std::string> CutsOf(std::string_view name) {
  std::vector<std::string> cuts;
  for (std::size_t length : {std::size_t{60}, std::size_t{79}, std::size_t{255}, name.size() - 1}) {
    if (length < name.size()) cuts.emplace_back(name.substr(0, length));
  }
  return cuts;
}

std::vector<std::string> AllNamesUnder(const std::string& root) {
  std::vector<std::string> names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    // By name: a link is listed where it stands, not where it leads.
    names.push_back(it->path().lexically_relative(root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
