// The host's file operations on POSIX. DOS's read-only attribute is a mode
// without the owner's write bit, and it is enforced here for every user, root
// included, as DOS enforces it: such a file cannot be opened for writing,
// created over or deleted. Each system call a file operation makes can be
// failed by the test seam by its name ("Open.open"), as the system would
// fail it.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/host/host_errors.h"
#include "common/host/posix/posix_host.h"

namespace qlt {

using namespace posix;

namespace {

int HostError() { return ErrorNumberFromErrno(errno); }

bool ReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// The directory a path's last component is in: "." for a bare name, "/" for
// one in the root.
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

// As many symbolic links as the system follows in one name before it gives
// ELOOP (its SYMLOOP_MAX, at least 8; Linux follows 40).
constexpr int kMostLinks = 40;

void Describe(const struct stat& st, EntryInfo* info);

// A network file system through FUSE (sshfs, smbnetfs) answers a look at an
// entry that another client is changing at that moment with an I/O error (a
// Samba share, for one, while the entry is being removed and still open
// elsewhere); the same look a moment later gets the truth. A look that fails
// so is made again, at growing pauses, for about a quarter of a second; an
// error that stays is reported.
template <typename Look>
int LookedAgainWhileChanging(Look&& look) {
  int result = look();
  for (long pause = 1; result != 0 && errno == EIO && pause <= 128; pause *= 2) {
    const struct timespec milliseconds = {0, pause * 1000000L};
    nanosleep(&milliseconds, nullptr);
    result = look();
  }
  return result;
}

// Opens without waiting: a named pipe that no one writes, or a line that waits
// for its carrier, would otherwise hold the open forever. The flag means
// nothing to a regular file, which keeps it; anything else has it cleared, so
// that its reads and writes then wait as they always do. `info` gets the
// status the open reads; `openCall` and `statusCall` name the open and that
// read for the test seam.
int Open(const char* path, OpenMode mode, int* handle, EntryInfo* info,
         const char* openCall = "Open.open", const char* statusCall = "Open.fstat") {
  int flags = (mode == OpenMode::kReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  int fd = -1;
  if (!Fails(openCall)) {
    LookedAgainWhileChanging([&] {
      fd = open(path, flags | O_NONBLOCK);
      return fd < 0 ? -1 : 0;
    });
  }
  if (fd < 0) return HostError();
  struct stat status {};
  const bool unread = Fails(statusCall) || fstat(fd, &status) != 0;
  int error = unread ? HostError() : 0;
  if (unread && error == 0) error = error::kGeneralFailure;
  if (error == 0 && S_ISDIR(status.st_mode)) error = error::kAccessDenied;
  if (error == 0 && mode == OpenMode::kReadWrite && ReadOnlyMode(status.st_mode)) {
    error = error::kAccessDenied;
  }
  if (error == 0 && !S_ISREG(status.st_mode)) {
    const int flagsNow = fcntl(fd, F_GETFL);
    if (flagsNow == -1 || fcntl(fd, F_SETFL, flagsNow & ~O_NONBLOCK) == -1) error = HostError();
  }
  if (error != 0) {
    close(fd);
    return error;
  }
  *handle = fd;
  Describe(status, info);
  return 0;
}

int Create(const char* path, int* handle) {
  int fd = Fails("Create.open") ? -1 : open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    *handle = fd;
    return 0;
  }
  if (errno != EEXIST) return HostError();
  // An existing file is emptied, unless it is read-only or not a file. Only a
  // regular file has contents to cut; a device is "created" as it is. Without
  // its status there is no knowing which it is, and a file left as it was
  // would be taken for an empty one.
  EntryInfo info{};
  int error = Open(path, OpenMode::kReadWrite, &fd, &info, "Create.reopen", "Create.fstat");
  if (error != 0) return error;
  if (info.kind == EntryKind::kRegular && (Fails("Create.ftruncate") || ftruncate(fd, 0) != 0)) {
    error = HostError();
    close(fd);
    return error;
  }
  *handle = fd;
  return 0;
}

// A new file at a name where nothing stands: O_EXCL never opens what is
// there, a symbolic link included. `mode` before the umask.
int CreateExclusive(const char* path, mode_t mode, const char* call, int* handle) {
  const int fd =
      Fails(call) ? -1 : open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return HostError();
  *handle = fd;
  return 0;
}

int ReadAt(int handle, std::int64_t offset, void* bytes, std::size_t count, std::size_t* got) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = Fails("ReadAt.pread")
                    ? -1
                    : pread(handle, static_cast<char*>(bytes) + done, count - done,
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
    ssize_t n = Fails("WriteAt.pwrite")
                    ? -1
                    : pwrite(handle, static_cast<const char*>(bytes) + done, count - done,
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
  if (Fails("Size.fstat") || fstat(handle, &info) != 0) return HostError();
  *bytes = info.st_size;
  return 0;
}

int Truncate(int handle, std::int64_t bytes) {
  return !Fails("Truncate.ftruncate") && ftruncate(handle, static_cast<off_t>(bytes)) == 0
             ? 0
             : HostError();
}

int Sync(int handle) { return !Fails("Sync.fsync") && fsync(handle) == 0 ? 0 : HostError(); }

int Close(int handle) {
  // On this host the handle is gone even when close reports an interruption
  // (or the seam fails it).
  const bool failed = Fails("Close.close");
  if ((close(handle) != 0 && errno != EINTR) || failed) return HostError();
  return 0;
}

int Remove(const char* path) {
  // The entry itself: a symbolic link is removed as the link, never followed.
  struct stat info;
  if (Fails("Remove.lstat") || lstat(path, &info) != 0) return HostError();
  if (S_ISDIR(info.st_mode) || ReadOnlyMode(info.st_mode)) return error::kAccessDenied;
  return !Fails("Remove.unlink") && unlink(path) == 0 ? 0 : HostError();
}

int Rename(const char* from, const char* to) {
  if (Fails("Rename.renameat2")) return HostError();
  if (RenameNoReplace(from, to) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return HostError();
  // A system or a file system without an exclusive rename: a new link fails
  // when the name exists, and the old name goes only once the new one stands.
  if (link(from, to) == 0) return unlink(from) == 0 ? 0 : HostError();
  return HostError();
}

int SyncDirectory(const char* path) {
  int fd = Fails("SyncDirectory.open") ? -1 : open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return HostError();
  int error = !Fails("SyncDirectory.fsync") && fsync(fd) == 0 ? 0 : HostError();
  // The handle is gone whatever close reports; an error is reported all the
  // same, as the flush may not have reached the disk.
  const int closed = close(fd);
  if ((Fails("SyncDirectory.close") || (closed != 0 && errno != EINTR)) && error == 0) {
    error = HostError();
  }
  return error;
}

void Describe(const struct stat& st, EntryInfo* info) {
  info->isDirectory = S_ISDIR(st.st_mode);
  info->readOnly = ReadOnlyMode(st.st_mode);
  info->device = static_cast<std::uint32_t>(st.st_dev);
  info->kind = S_ISREG(st.st_mode)   ? EntryKind::kRegular
               : S_ISDIR(st.st_mode) ? EntryKind::kDirectory
               : S_ISLNK(st.st_mode) ? EntryKind::kLink
                                     : EntryKind::kOther;
  info->identity =
      FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  info->owner = static_cast<std::uint32_t>(st.st_uid);
  info->group = static_cast<std::uint32_t>(st.st_gid);
  info->mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  info->size = static_cast<std::int64_t>(st.st_size);
  info->changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

int Stat(const char* path, EntryInfo* info) {
  struct stat st;
  if (Fails("Stat.stat") || LookedAgainWhileChanging([&] { return stat(path, &st); }) != 0) {
    return HostError();
  }
  Describe(st, info);
  return 0;
}

int StatEntry(const char* path, EntryInfo* info) {
  struct stat st;
  if (Fails("StatEntry.lstat") || LookedAgainWhileChanging([&] { return lstat(path, &st); }) != 0) {
    return HostError();
  }
  Describe(st, info);
  return 0;
}

int StatHandle(int handle, EntryInfo* info) {
  struct stat st;
  if (Fails("StatHandle.fstat") || fstat(handle, &st) != 0) return HostError();
  Describe(st, info);
  return 0;
}

// Whether the entry `path` itself is the file open as `handle`.
int IsAt(int handle, const char* path, bool* same) {
  EntryInfo open{};
  EntryInfo named{};
  int error = StatHandle(handle, &open);
  if (error == 0) error = StatEntry(path, &named);
  if (error == error::kFileNotFound) {
    *same = false;
    return 0;
  }
  *same = error == 0 && open.identity == named.identity;
  return error;
}

// The path of the file that `path` leads to: itself, or when it is a symbolic
// link, the file at the end of the link, however many links lead there, up to
// as many as the system itself follows in one name.
int FollowedPath(const char* path, std::string& followed) {
  followed = path;
  for (int links = 0;; ++links) {
    EntryInfo entry{};
    const int error = StatEntry(followed.c_str(), &entry);
    // Nothing at the name itself: the file will be put there.
    if (links == 0 && error == error::kFileNotFound) return 0;
    if (error != 0 || entry.kind != EntryKind::kLink) return error;
    if (links == kMostLinks) {
      errno = ELOOP;
      return HostError();
    }
    char target[PATH_MAX];
    const ssize_t length =
        Fails("Replace.readlink") ? -1 : readlink(followed.c_str(), target, sizeof target);
    if (length < 0) return HostError();
    if (static_cast<std::size_t>(length) == sizeof target) {
      errno = ENAMETOOLONG;
      return HostError();
    }
    const std::string leadsTo(target, static_cast<std::size_t>(length));
    // A relative link leads from the directory it stands in.
    if (!leadsTo.empty() && leadsTo.front() != '/' && followed.find('/') != std::string::npos) {
      std::string directory = ParentOf(followed);
      if (directory.back() != '/') directory += '/';
      followed = directory + leadsTo;
    } else {
      followed = leadsTo;
    }
  }
}

// The replacement below never moves a file by the name the run gave it in its
// working directory: anyone who may write that directory can put another
// entry (a symbolic link, another file) at that name at any moment, so a look
// at the name followed by a move of the name could move that entry into the
// user file's place. The file is first given a name of its own beside the
// file it replaces, made through its handle, and it is that name, in a
// directory that only those who could replace the file themselves may write,
// that is moved into the place.

// A new name beside the replaced file, for the moment between the two steps:
// a DOS name, unique to this process and the moment.
std::string NameBeside(const std::string& directory, unsigned attempt) {
  return Join(directory.c_str(), "$$" + UniquePart(attempt) + ".$T$");
}

constexpr unsigned kNameAttempts = 100;

// What came of LinkByHandle: the name made, no way to make one here, or a
// failure.
enum class Linked { kMade, kNoLinks, kFailed };

// Gives the open file a second name, `path`, through its handle alone: the
// name is made only where there was none, and it names the very file open as
// `fd`, whatever has become of the name it had. AT_EMPTY_PATH names the
// descriptor itself where the kernel lets this process do so; /proc's link of
// the descriptor leads to the open file where /proc is there. kNoLinks when
// neither can (no way to name a file by its handle, or a file system without
// hard links); kFailed with errno otherwise.
Linked LinkByHandle(int fd, const char* path) {
  int linked = -1;
  if (!Fails("Replace.linkat")) {
#ifdef AT_EMPTY_PATH
    linked = linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
    if (linked != 0 && errno != EEXIST && errno != EXDEV)
#endif
    {
      const std::string own = "/proc/self/fd/" + std::to_string(fd);
      linked = linkat(AT_FDCWD, own.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW);
    }
  }
  if (linked == 0) return Linked::kMade;
  const int failure = errno;
  if (failure == EPERM || failure == EOPNOTSUPP || failure == EMLINK || failure == ENOSYS) {
    return Linked::kNoLinks;
  }
  // A file without a name left cannot be given one: someone removed it from
  // its name. One that still has a name could not be reached by its handle.
  struct stat status {};
  if (failure == ENOENT && fstat(fd, &status) == 0 && status.st_nlink > 0) {
    return Linked::kNoLinks;
  }
  errno = failure;
  return Linked::kFailed;
}

// Gives the entry at `from` back its name `to`, only while no other entry
// stands there; otherwise it stays where it is. For the way back, which
// changes nothing more when it cannot be made.
void GiveBack(const char* from, const char* to) {
  if (RenameNoReplace(from, to) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) return;
  if (link(from, to) == 0) unlink(from);
}

// The open file, named `from`, under a new name beside the replaced file, in
// `directory`: 0 with the name in `beside`, or the error number (5 when the
// file is at no name any more). A file system without hard links moves
// `from` there by its name instead (`byName`), and what was moved is then
// looked at: an entry that is not the open file is given back its name, and
// the run's file was taken from it (5).
int PutBeside(int fd, const char* from, const std::string& directory, std::string& beside,
              bool& byName) {
  byName = false;
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    beside = NameBeside(directory, attempt);
    if (!byName) {
      const Linked linked = LinkByHandle(fd, beside.c_str());
      if (linked == Linked::kMade) return 0;
      if (linked == Linked::kFailed && errno == ENOENT) return error::kAccessDenied;
      if (linked == Linked::kFailed && errno != EEXIST) return HostError();
      byName = linked == Linked::kNoLinks;
      if (!byName) continue;
    }
    if (Fails("Replace.renameat2")) return HostError();
    int moved = RenameNoReplace(from, beside.c_str());
    // FUSE takes no rename flags: the new name is unique, and only one who
    // could replace the file himself could have put anything there.
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) moved = rename(from, beside.c_str());
    if (moved != 0 && errno == EEXIST) continue;
    if (moved != 0) return HostError();
    bool same = false;
    const int error = IsAt(fd, beside.c_str(), &same);
    if (error == 0 && same) return 0;
    GiveBack(beside.c_str(), from);
    return error != 0 ? error : error::kAccessDenied;
  }
  return ErrorNumberFromErrno(EEXIST);
}

int Replace(const char* from, const char* to, int handle) {
  std::string target;
  int error = FollowedPath(to, target);
  if (error != 0) return error;
  if (handle < 0) {
    if (Fails("Replace.rename") || rename(from, target.c_str()) != 0) return HostError();
  } else {
    // The file to move must still be at its name: another may have been put
    // there by someone else since.
    bool same = true;
    error = IsAt(handle, from, &same);
    if (error != 0) return error;
    if (!same) return error::kAccessDenied;
    // Its own name beside the replaced file first; then the name in the
    // working directory goes, while it is still the run's file's. (Between
    // the look and the removal someone who may write that directory could
    // put an entry of his there, and it would go instead: a name is removed
    // as itself, never followed, and the run's file keeps the name beside.)
    std::string beside;
    bool byName = false;
    error = PutBeside(handle, from, ParentOf(target), beside, byName);
    if (error != 0) return error;
    bool stillAt = false;
    if (!byName) error = IsAt(handle, from, &stillAt);
    if (error == 0 && stillAt && (Fails("Replace.unlink") || unlink(from) != 0)) {
      error = HostError();
    }
    if (error != 0) {
      unlink(beside.c_str());
      return error;
    }
    // The one step: the name beside takes the replaced file's place. When it
    // fails, the file gets its name in the working directory back.
    if (Fails("Replace.rename") || rename(beside.c_str(), target.c_str()) != 0) {
      error = HostError();
      GiveBack(beside.c_str(), from);
      return error;
    }
  }
  // And it must be the one that took the place.
  bool same = true;
  if (handle >= 0) error = IsAt(handle, target.c_str(), &same);
  if (error == 0 && !same) error = error::kAccessDenied;
  std::string targetDirectory = ParentOf(target);
  std::string source = ParentOf(from);
  const int synced = SyncDirectory(targetDirectory.c_str());
  if (error == 0) error = synced;
  if (error == 0 && source != targetDirectory) error = SyncDirectory(source.c_str());
  return error;
}

int List(const char* directory, EntryVisitor visit, void* context) {
  DIR* dir = nullptr;
  if (!Fails("List.opendir")) {
    LookedAgainWhileChanging([&] {
      dir = opendir(directory);
      return dir == nullptr ? -1 : 0;
    });
  }
  if (dir == nullptr) return HostError();
  // A listing cut short by an error would hide the entries behind it.
  int error = 0;
  for (;;) {
    errno = 0;
    struct dirent* entry = Fails("List.readdir") ? nullptr : readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) error = HostError();
      break;
    }
    if (!visit(entry->d_name, context)) break;
  }
  const int closed = closedir(dir);
  if ((Fails("List.closedir") || closed != 0) && error == 0) error = HostError();
  return error;
}

int RemoveEntry(const char* path) {
  struct stat info;
  if (Fails("RemoveEntry.lstat") || lstat(path, &info) != 0) return HostError();
  if (S_ISDIR(info.st_mode)) return error::kAccessDenied;
  return Fails("RemoveEntry.unlink") || unlink(path) != 0 ? HostError() : 0;
}

// Whether this run is in the group: its own, or one of its others.
int InGroup(gid_t group, bool* in) {
  *in = getegid() == group;
  if (*in) return 0;
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (Fails("InGroup.getgroups") || count < 0 || getgroups(count, groups.data()) != count) {
    return HostError();
  }
  for (gid_t g : groups) *in = *in || g == group;
  return 0;
}

int TakeAttributes(int handle, const EntryInfo* model) {
  const bool superuser = geteuid() == 0;
  bool inGroup = superuser;
  if (!superuser) {
    const int error = InGroup(static_cast<gid_t>(model->group), &inGroup);
    if (error != 0) return error;
  }
  const uid_t owner = superuser ? static_cast<uid_t>(model->owner) : static_cast<uid_t>(-1);
  const gid_t group = inGroup ? static_cast<gid_t>(model->group) : static_cast<gid_t>(-1);
  // The owner first: a change of owner clears the set-user and set-group bits,
  // which the mode then puts back.
  if ((superuser || inGroup) &&
      (Fails("TakeAttributes.fchown") || fchown(handle, owner, group) != 0)) {
    return HostError();
  }
  return Fails("TakeAttributes.fchmod") || fchmod(handle, static_cast<mode_t>(model->mode)) != 0
             ? HostError()
             : 0;
}

int Duplicate(int handle, int* copy) {
  const int fd = Fails("Duplicate.fcntl") ? -1 : fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return HostError();
  *copy = fd;
  return 0;
}

}  // namespace

int PosixHost::open(const char* path, OpenMode mode, Handle* handle, EntryInfo* info) {
  return GiveHandle(handle, [&](int* fd) { return Open(path, mode, fd, info); });
}
int PosixHost::create(const char* path, CreateHow how, Handle* handle) {
  return GiveHandle(handle, [&](int* fd) {
    switch (how) {
      case CreateHow::kOrEmpty:
        return Create(path, fd);
      // The rights of any new file, or its owner's alone.
      case CreateHow::kOnlyNew:
        return CreateExclusive(path, 0666, "CreateOnlyNew.open", fd);
      case CreateHow::kPrivate:
        return CreateExclusive(path, 0600, "CreateNew.open", fd);
    }
    return ErrorNumberFromErrno(EINVAL);
  });
}
int PosixHost::readAt(Handle handle, std::int64_t offset, void* bytes, std::size_t count,
                      std::size_t* got) {
  return ReadAt(Fd(handle), offset, bytes, count, got);
}
int PosixHost::writeAt(Handle handle, std::int64_t offset, const void* bytes, std::size_t count,
                       std::size_t* put) {
  return WriteAt(Fd(handle), offset, bytes, count, put);
}
int PosixHost::size(Handle handle, std::int64_t* bytes) { return Size(Fd(handle), bytes); }
int PosixHost::truncate(Handle handle, std::int64_t bytes) { return Truncate(Fd(handle), bytes); }
int PosixHost::sync(Handle handle) { return Sync(Fd(handle)); }
int PosixHost::close(Handle handle) { return Close(Fd(handle)); }
int PosixHost::remove(const char* path) { return Remove(path); }
int PosixHost::rename(const char* from, const char* to) { return Rename(from, to); }
int PosixHost::replace(const char* from, const char* to, Handle handle) {
  return Replace(from, to, Fd(handle));
}
int PosixHost::stat(const char* path, bool followLinks, EntryInfo* info) {
  return followLinks ? Stat(path, info) : StatEntry(path, info);
}
int PosixHost::list(const char* directory, EntryVisitor visit, void* context) {
  return List(directory, visit, context);
}
int PosixHost::statHandle(Handle handle, EntryInfo* info) { return StatHandle(Fd(handle), info); }
int PosixHost::removeEntry(const char* path) { return RemoveEntry(path); }
int PosixHost::takeAttributes(Handle handle, const EntryInfo* model) {
  return TakeAttributes(Fd(handle), model);
}
int PosixHost::duplicate(Handle handle, Handle* copy) {
  return GiveHandle(copy, [&](int* fd) { return Duplicate(Fd(handle), fd); });
}

}  // namespace qlt
