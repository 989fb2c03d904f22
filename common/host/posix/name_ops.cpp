// Names that runs race for, on POSIX. Exclusive creation is O_CREAT|O_EXCL
// with O_NOFOLLOW, a second name is link(2), which fails when the name
// exists, and taking a name away is a rename that never replaces. Network
// file systems carry all three to the server, so runs on several machines
// that share a directory see one outcome.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/error_numbers.h"
#include "common/host/posix/posix_host.h"

namespace qlt {

using namespace posix;

namespace {

int HostError() { return ErrorNumberFromErrno(errno); }

// A unique part for a new name, from this process and the clock.
std::string UniquePart(unsigned attempt) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return UniqueNamePart(static_cast<std::uint64_t>(getpid()), static_cast<std::uint64_t>(now.tv_nsec),
                        attempt);
}

std::string Join(const char* directory, const std::string& name) {
  std::string path(directory);
  if (path.empty() || path == ".") return name;
  if (path.back() != '/') path += '/';
  return path + name;
}

constexpr unsigned kNameAttempts = 100;

int CreateUnique(const char* directory, const char* prefix, const char* extension,
                 std::string* path, int* handle) {
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = Join(directory, prefix + UniquePart(attempt) + extension);
    int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *path = candidate;
      *handle = fd;
      return 0;
    }
    if (errno != EEXIST && errno != EINTR) return HostError();
  }
  return ErrorNumberFromErrno(EEXIST);
}

int CreateOrOpen(const char* path, int* handle, bool* created) {
  for (;;) {
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    *created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
      fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      // Gone again between the two opens: create it after all.
      if (fd < 0 && errno == ENOENT) continue;
    }
    if (fd < 0 && errno == EINTR) continue;
    // A link at the name is never followed.
    if (fd < 0 && errno == ELOOP) return error::kAccessDenied;
    if (fd < 0) return HostError();
    struct stat info;
    int error = fstat(fd, &info) != 0 ? HostError() : 0;
    if (error == 0 && !S_ISREG(info.st_mode)) error = error::kAccessDenied;
    int status = error == 0 ? fcntl(fd, F_GETFL) : 0;
    if (error == 0 && (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1)) {
      error = HostError();
    }
    if (error != 0) {
      close(fd);
      return error;
    }
    *handle = fd;
    return 0;
  }
}

int LinkNew(const char* from, const char* to, bool* taken) {
  *taken = false;
  if (link(from, to) == 0) return 0;
  if (errno == EEXIST) {
    *taken = true;
    return 0;
  }
  // A file system without hard links: a rename that never replaces gives the
  // name as exclusively; the file then has that one name.
  if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) {
      *taken = true;
      return 0;
    }
  }
  return HostError();
}

int Claim(const char* path, const char* prefix, const char* extension, std::string* claimed,
          bool* gone) {
  *gone = false;
  // A read-only file could not be deleted, so it cannot be claimed either.
  struct stat info;
  if (lstat(path, &info) != 0) {
    if (errno != ENOENT) return HostError();
    *gone = true;
    return 0;
  }
  if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0)) {
    return error::kAccessDenied;
  }
  const std::string directory = DirectoryOfPath(path);
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = Join(directory.c_str(), prefix + UniquePart(attempt) + extension);
    if (renameat2(AT_FDCWD, path, AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      *claimed = candidate;
      return 0;
    }
    if (errno == ENOENT) {
      *gone = true;
      return 0;
    }
    if (errno == EEXIST || errno == EINTR) continue;
    // A file system without an exclusive rename: a new link to the name,
    // which fails while the candidate exists, then the old name goes. Of two
    // runs that claim at once, only one removes the old name.
    if (errno != EINVAL && errno != ENOSYS) return HostError();
    if (link(path, candidate.c_str()) != 0) {
      if (errno == ENOENT) {
        *gone = true;
        return 0;
      }
      if (errno == EEXIST) continue;
      return HostError();
    }
    if (unlink(path) != 0) {
      int saved = errno;
      unlink(candidate.c_str());
      if (saved == ENOENT) {
        *gone = true;
        return 0;
      }
      return ErrorNumberFromErrno(saved);
    }
    *claimed = candidate;
    return 0;
  }
  return ErrorNumberFromErrno(EEXIST);
}

int ShareLike(int handle, const char* directory, bool writersOnly) {
  struct stat dir;
  if (stat(directory, &dir) != 0) return HostError();
  mode_t mode = dir.st_mode & 0666;
  if (writersOnly) {
    mode = 0;
    if (dir.st_mode & S_IWUSR) mode |= S_IRUSR | S_IWUSR;
    if (dir.st_mode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
    if (dir.st_mode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
  }
  // The directory's group, so that its group class is the file's too; a run
  // that may not give it (not in that group) leaves the file's own.
  struct stat file;
  if (fstat(handle, &file) != 0) return HostError();
  if (file.st_gid != dir.st_gid && fchown(handle, static_cast<uid_t>(-1), dir.st_gid) != 0 &&
      errno != EPERM) {
    return HostError();
  }
  return fchmod(handle, mode) == 0 ? 0 : HostError();
}

}  // namespace

int PosixHost::createUnique(const char* directory, const char* prefix, const char* extension,
                            std::string* path, Handle* handle) {
  return GiveHandle(handle,
                    [&](int* fd) { return CreateUnique(directory, prefix, extension, path, fd); });
}
int PosixHost::createOrOpen(const char* path, Handle* handle, bool* created) {
  return GiveHandle(handle, [&](int* fd) { return CreateOrOpen(path, fd, created); });
}
int PosixHost::linkNew(const char* from, const char* to, bool* taken) {
  return LinkNew(from, to, taken);
}
int PosixHost::claim(const char* path, const char* prefix, const char* extension,
                     std::string* claimed, bool* gone) {
  return Claim(path, prefix, extension, claimed, gone);
}
int PosixHost::shareLike(Handle handle, const char* directory, bool writersOnly) {
  return ShareLike(Fd(handle), directory, writersOnly);
}

}  // namespace qlt
