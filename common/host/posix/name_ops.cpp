// Names that runs race for, on POSIX. Exclusive creation is O_CREAT|O_EXCL
// with O_NOFOLLOW or mkdir(2), a second name is link(2), which fails when the
// name exists, and a directory that holds something is moved to a name by a
// rename, which never replaces such a directory. Network file systems carry
// these to the server, so runs on several machines that share a directory see
// one outcome; of them, mkdir and the move of a directory that holds
// something are the ones that every file system tried keeps exclusive
// (O_CREAT|O_EXCL is not exclusive through smbnetfs, which has no links
// either).

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/host/host_errors.h"
#include "common/host/posix/posix_host.h"
#include "common/host/unique_name.h"

namespace qlt {

using namespace posix;

namespace {

int HostError() { return ErrorNumberFromErrno(errno); }

}  // namespace

int posix::RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

std::string posix::UniquePart(unsigned attempt) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return UniqueNamePart(static_cast<std::uint64_t>(getpid()),
                        static_cast<std::uint64_t>(now.tv_nsec), attempt);
}

std::string posix::Join(const char* directory, const std::string& name) {
  std::string path(directory);
  if (path.empty() || path == ".") return name;
  if (path.back() != '/') path += '/';
  return path + name;
}

namespace {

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

// Whether an entry stands at `path`; gives 0 or the error of the look.
int EntryThere(const char* path, bool* there) {
  struct stat info;
  *there = !Fails("Entry.lstat") && lstat(path, &info) == 0;
  if (*there || errno == ENOENT) return 0;
  return HostError();
}

int PlaceNew(const char* from, const char* to, bool* taken) {
  *taken = false;
  // The old name goes once the new one stands; it is the run's own. When it
  // cannot go, the new one is taken back, so that nothing has changed.
  if (!Fails("PlaceNew.link") && link(from, to) == 0) {
    if (!Fails("PlaceNew.unlink") && unlink(from) == 0) return 0;
    const int error = HostError();
    unlink(to);
    return error;
  }
  if (errno == EEXIST) {
    *taken = true;
    return 0;
  }
  // A file system without hard links: a rename that never replaces gives the
  // name as exclusively; the file then has that one name.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return HostError();
  if (!Fails("PlaceNew.renameat2") && RenameNoReplace(from, to) == 0) {
    return 0;
  }
  if (errno == EEXIST) {
    *taken = true;
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return HostError();
  // Neither (smbnetfs has no links, and FUSE takes no rename flags): a rename
  // once a look has found the name free, which the door's turn keeps to one
  // run at a time.
  const int looked = EntryThere(to, taken);
  if (looked != 0 || *taken) return looked;
  return !Fails("PlaceNew.rename") && rename(from, to) == 0 ? 0 : HostError();
}

// The directory's owner, group and rights for a new entry of its writers.
struct Likeness {
  mode_t mode;
  uid_t owner;
  gid_t group;
};

int LikenessOf(const char* directory, bool writersOnly, bool searchable, Likeness* like) {
  struct stat dir;
  if (Fails("Like.stat") || stat(directory, &dir) != 0) return HostError();
  mode_t mode = dir.st_mode & 0666;
  if (writersOnly) {
    mode = 0;
    if (dir.st_mode & S_IWUSR) mode |= S_IRUSR | S_IWUSR | (searchable ? S_IXUSR : 0);
    if (dir.st_mode & S_IWGRP) mode |= S_IRGRP | S_IWGRP | (searchable ? S_IXGRP : 0);
    if (dir.st_mode & S_IWOTH) mode |= S_IROTH | S_IWOTH | (searchable ? S_IXOTH : 0);
  }
  *like = Likeness{mode, dir.st_uid, dir.st_gid};
  return 0;
}

// The directory's group, so that its group class is the new entry's too, and
// for the superuser its owner: a run that may not give them (not in that
// group) leaves the entry's own. Then the rights.
int TakeLikeness(int fd, const Likeness& like) {
  struct stat own;
  if (Fails("Like.fstat") || fstat(fd, &own) != 0) return HostError();
  const uid_t owner = geteuid() == 0 ? like.owner : static_cast<uid_t>(-1);
  if ((own.st_gid != like.group || (owner != static_cast<uid_t>(-1) && own.st_uid != owner)) &&
      (Fails("Like.fchown") || fchown(fd, owner, like.group) != 0) && errno != EPERM) {
    return HostError();
  }
  return !Fails("Like.fchmod") && fchmod(fd, like.mode) == 0 ? 0 : HostError();
}

int MakeDirectory(const char* path, const char* likeDirectory, bool* taken) {
  *taken = false;
  Likeness like{};
  int error = LikenessOf(likeDirectory, true, true, &like);
  if (error != 0) return error;
  if (Fails("MakeDirectory.mkdir") || mkdir(path, 0700) != 0) {
    if (errno != EEXIST) return HostError();
    *taken = true;
    return 0;
  }
  // The new directory, opened as itself: a link put at its name since is no
  // directory and is refused. What cannot be given its rights goes again.
  const int fd = Fails("MakeDirectory.open")
                     ? -1
                     : open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  error = fd < 0 ? HostError() : TakeLikeness(fd, like);
  if (fd >= 0) close(fd);
  if (error != 0) rmdir(path);
  return error;
}

int RemoveDirectory(const char* path) {
  if (!Fails("RemoveDirectory.rmdir") && rmdir(path) == 0) return 0;
  if (errno == ENOTEMPTY || errno == EEXIST) return error::kAccessDenied;
  return HostError();
}

int MoveNew(const char* from, const char* to, bool* taken) {
  *taken = false;
  if (!Fails("MoveNew.renameat2") && RenameNoReplace(from, to) == 0) {
    return 0;
  }
  if (errno == EEXIST) {
    *taken = true;
    return 0;
  }
  // FUSE takes no rename flags: a plain rename, which replaces no directory
  // that holds something and nothing that is not a directory.
  if (errno == EINVAL || errno == ENOSYS) {
    if (!Fails("MoveNew.rename") && rename(from, to) == 0) return 0;
  }
  const int failure = errno;
  if (failure == ENOTEMPTY || failure == EEXIST) {
    *taken = true;
    return 0;
  }
  // Whatever else the file system calls the refusal (sshfs gives EPERM for a
  // server's ENOTEMPTY), an entry that stayed at its name while the new name
  // was taken, or has just been given up again, was refused that name.
  bool stayed = false;
  if (failure != ENOENT && EntryThere(from, &stayed) == 0 && stayed) {
    *taken = true;
    return 0;
  }
  return ErrorNumberFromErrno(failure);
}

int ShareLike(int handle, const char* directory, bool writersOnly) {
  Likeness like{};
  const int error = LikenessOf(directory, writersOnly, false, &like);
  return error != 0 ? error : TakeLikeness(handle, like);
}

}  // namespace

int PosixHost::createUnique(const char* directory, const char* prefix, const char* extension,
                            std::string* path, Handle* handle) {
  return GiveHandle(handle,
                    [&](int* fd) { return CreateUnique(directory, prefix, extension, path, fd); });
}
int PosixHost::placeNew(const char* from, const char* to, bool* taken) {
  return PlaceNew(from, to, taken);
}
int PosixHost::makeDirectory(const char* path, const char* like, bool* taken) {
  return MakeDirectory(path, like, taken);
}
int PosixHost::removeDirectory(const char* path) { return RemoveDirectory(path); }
int PosixHost::moveNew(const char* from, const char* to, bool* taken) {
  return MoveNew(from, to, taken);
}
int PosixHost::shareLike(Handle handle, const char* directory, bool writersOnly) {
  return ShareLike(Fd(handle), directory, writersOnly);
}

}  // namespace qlt
