// The host's file operations on POSIX. DOS's read-only attribute is a mode
// without the owner's write bit, and it is enforced here for every user, root
// included, as DOS enforces it: such a file cannot be opened for writing,
// created over or deleted.
#include "common/host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/host/errors.h"

namespace host {

namespace {

int HostError() { return ErrorNumberFromHost(errno); }

bool ReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// Opens without waiting: a named pipe that no one writes, or a line that waits
// for its carrier, would otherwise hold the open forever. Reads and writes
// then wait as they always do.
int OpenWithoutWaiting(const char* path, int flags) {
  int fd = open(path, flags | O_NONBLOCK);
  if (fd < 0) return -1;
  int status = fcntl(fd, F_GETFL);
  if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int Open(const char* path, OpenMode mode, int* handle) {
  int flags = (mode == OpenMode::kReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  int fd = OpenWithoutWaiting(path, flags);
  if (fd < 0) return HostError();
  struct stat info;
  int error = fstat(fd, &info) != 0 ? HostError() : 0;
  if (error == 0 && S_ISDIR(info.st_mode)) error = error::kAccessDenied;
  if (error == 0 && mode == OpenMode::kReadWrite && ReadOnlyMode(info.st_mode)) {
    error = error::kAccessDenied;
  }
  if (error != 0) {
    close(fd);
    return error;
  }
  *handle = fd;
  return 0;
}

int Create(const char* path, int* handle) {
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    *handle = fd;
    return 0;
  }
  if (errno != EEXIST) return HostError();
  // An existing file is emptied, unless it is read-only or not a file.
  int error = Open(path, OpenMode::kReadWrite, &fd);
  if (error != 0) return error;
  struct stat info;
  // Only a regular file has contents to cut; a device is "created" as it is.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
    error = HostError();
    close(fd);
    return error;
  }
  *handle = fd;
  return 0;
}

int ReadAt(int handle, std::int64_t offset, void* bytes, std::size_t count, std::size_t* got) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = pread(handle, static_cast<char*>(bytes) + done, count - done,
                      static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    // A pipe or a terminal has no positions: it is read in order.
    if (n < 0 && errno == ESPIPE) n = read(handle, static_cast<char*>(bytes) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *got = done;
      return HostError();
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return 0;
}

int WriteAt(int handle, std::int64_t offset, const void* bytes, std::size_t count,
            std::size_t* put) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(handle, static_cast<const char*>(bytes) + done, count - done,
                       static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == ESPIPE) {
      n = write(handle, static_cast<const char*>(bytes) + done, count - done);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *put = done;
      return n < 0 ? HostError() : error::kDiskWrite;
    }
    done += static_cast<std::size_t>(n);
  }
  *put = done;
  return 0;
}

int Size(int handle, std::int64_t* bytes) {
  struct stat info;
  if (fstat(handle, &info) != 0) return HostError();
  *bytes = info.st_size;
  return 0;
}

int Sync(int handle) { return fsync(handle) == 0 ? 0 : HostError(); }

int Close(int handle) {
  // On this host the handle is gone even when close reports an interruption.
  if (close(handle) != 0 && errno != EINTR) return HostError();
  return 0;
}

int Remove(const char* path) {
  // The entry itself: a symbolic link is removed as the link, never followed.
  struct stat info;
  if (lstat(path, &info) != 0) return HostError();
  if (S_ISDIR(info.st_mode) || ReadOnlyMode(info.st_mode)) return error::kAccessDenied;
  return unlink(path) == 0 ? 0 : HostError();
}

int Rename(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return HostError();
  // A file system without an exclusive rename: a new link fails when the name
  // exists, and the old name goes only once the new one stands.
  if (link(from, to) == 0) return unlink(from) == 0 ? 0 : HostError();
  return HostError();
}

std::string DirectoryOf(const char* path) {
  std::string text(path);
  std::size_t slash = text.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return text.substr(0, slash);
}

int SyncDirectory(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return HostError();
  int error = fsync(fd) == 0 ? 0 : HostError();
  close(fd);
  return error;
}

int Replace(const char* from, const char* to) {
  if (rename(from, to) != 0) return HostError();
  std::string target = DirectoryOf(to);
  std::string source = DirectoryOf(from);
  int error = SyncDirectory(target.c_str());
  if (error == 0 && source != target) error = SyncDirectory(source.c_str());
  return error;
}

int Stat(const char* path, EntryInfo* info) {
  struct stat st;
  if (stat(path, &st) != 0) return HostError();
  info->isDirectory = S_ISDIR(st.st_mode);
  info->readOnly = ReadOnlyMode(st.st_mode);
  info->device = static_cast<std::uint32_t>(st.st_dev);
  info->inode = static_cast<std::uint64_t>(st.st_ino);
  return 0;
}

int List(const char* directory, EntryVisitor visit, void* context) {
  DIR* dir = opendir(directory);
  if (dir == nullptr) return HostError();
  errno = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (!visit(entry->d_name, context)) break;
  }
  closedir(dir);
  return 0;
}

}  // namespace

const FileOps kHostFileOps = {
    Open, Create, ReadAt, WriteAt, Size, Sync, Close, Remove, Rename, Replace, SyncDirectory,
    Stat, List,
};

FileOps fileOps = kHostFileOps;

}  // namespace host
