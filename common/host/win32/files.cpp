// The host's file operations on Win32. Every file is opened sharing reading,
// writing and deletion with everyone, as a POSIX file is: another run may
// read it, rename it or put a new file in its place meanwhile. DOS's
// read-only attribute is FILE_ATTRIBUTE_READONLY, and it is enforced here too
// (a file system or an emulation may let a privileged run write such a
// file): it cannot be opened for writing, created over or deleted. Each call
// a file operation makes can be failed by the test seam by its name
// ("Open.CreateFile"), as the system would fail it.
#include <windows.h>

#include <string>

#include "common/host/host_errors.h"
#include "common/host/win32/win32_host.h"

namespace qlt {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Another run's attempt at a hold has the replaced file open for a moment:
// the replacement tries again for this long before it reports the failure.
constexpr DWORD kReplaceRetryMs = 250;

bool ReadOnly(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_READONLY) != 0; }

bool IsDirectory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

HANDLE OpenWide(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
}

// The file attributes of an open file; false with the last error set.
bool AttributesOf(HANDLE handle, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  *attributes = info.dwFileAttributes;
  return true;
}

// Closes a handle on the way out of a failure; gives the failure.
int CloseAfter(HANDLE handle, int error) {
  CloseHandle(handle);
  return error;
}

}  // namespace

bool Win32Host::OnDisk(Handle handle, HANDLE real) {
  Slot* slot = SlotOf(handle);
  if (slot == nullptr) return GetFileType(real) == FILE_TYPE_DISK;
  if (slot->type == FILE_TYPE_UNKNOWN) slot->type = GetFileType(real);
  return slot->type == FILE_TYPE_DISK;
}

int Win32Host::open(const char* path, OpenMode mode, Handle* handle, EntryInfo* info) {
  const bool writing = mode == OpenMode::kReadWrite;
  HANDLE real = INVALID_HANDLE_VALUE;
  DWORD code = NO_ERROR;
  {
    // Never, for writing, in the moment another run looks at who has the
    // file open for writing, which keeps such an open out.
    HoldSection section(writing);
    real = Fails("Open.CreateFile")
               ? INVALID_HANDLE_VALUE
               : OpenWide(WidePath(path), GENERIC_READ | (writing ? GENERIC_WRITE : 0),
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (real == INVALID_HANDLE_VALUE) code = GetLastError();
  }
  // A directory is never opened as a file: the system refuses it with 5.
  if (real == INVALID_HANDLE_VALUE) return ErrorNumberFromWin32(code);
  // The open file's status, as the layer asks for it with the open.
  EntryInfo status{};
  if (Fails("Open.GetFileInformationByHandle")) return CloseAfter(real, LastError());
  if (const int error = Describe(real, 0, &status); error != 0) return CloseAfter(real, error);
  if (writing && status.readOnly) return CloseAfter(real, error::kAccessDenied);
  *handle = Keep(real);
  *info = status;
  return 0;
}

int Win32Host::create(const char* path, CreateHow how, Handle* handle) {
  switch (how) {
    case CreateHow::kOrEmpty:
      return CreateOrEmpty(path, handle);
    // Both new kinds are made by CREATE_NEW, never through a link; the new
    // file's rights are those its directory hands down, as for any new file.
    case CreateHow::kOnlyNew:
      return CreateNew(path, "CreateOnlyNew.CreateFile", handle);
    case CreateHow::kPrivate:
      return CreateNew(path, "CreateNew.CreateFile", handle);
  }
  return error::kAccessDenied;
}

int Win32Host::CreateOrEmpty(const char* path, Handle* handle) {
  const HANDLE real = Fails("Create.CreateFile")
                          ? INVALID_HANDLE_VALUE
                          : OpenWide(WidePath(path), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL);
  if (real == INVALID_HANDLE_VALUE) return LastError();
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    *handle = Keep(real);
    return 0;
  }
  // An existing file is emptied, unless it is read-only or not a file: only
  // a file on a disk has contents to cut, and a device is "created" as it is.
  // Without its attributes there is no knowing which it is, and a file left
  // as it was would be taken for an empty one.
  if (GetFileType(real) == FILE_TYPE_DISK) {
    DWORD attributes = 0;
    if (Fails("Create.GetFileInformationByHandle") || !AttributesOf(real, &attributes)) {
      return CloseAfter(real, LastError());
    }
    if (ReadOnly(attributes)) return CloseAfter(real, error::kAccessDenied);
    FILE_END_OF_FILE_INFO empty{};
    if (Fails("Create.SetFileInformationByHandle") ||
        !SetFileInformationByHandle(real, FileEndOfFileInfo, &empty, sizeof empty)) {
      return CloseAfter(real, LastError());
    }
  }
  *handle = Keep(real);
  return 0;
}

int Win32Host::readAt(Handle handle, std::int64_t offset, void* bytes, std::size_t count,
                      std::size_t* got) {
  *got = 0;
  const HANDLE real = Real(handle);
  if (real == INVALID_HANDLE_VALUE) return LastError();
  const bool positioned = OnDisk(handle, real);
  std::size_t done = 0;
  while (done < count) {
    const DWORD want = static_cast<DWORD>(count - done > 0x10000000 ? 0x10000000 : count - done);
    DWORD n = 0;
    OVERLAPPED at{};
    const std::uint64_t where = static_cast<std::uint64_t>(offset) + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    // A pipe, a console or a device has no positions: it is read in order.
    if (Fails("ReadAt.ReadFile") ||
        !ReadFile(real, static_cast<char*>(bytes) + done, want, &n, positioned ? &at : nullptr)) {
      const DWORD code = GetLastError();
      // The end of the file, or of a pipe whose writer has gone.
      if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) break;
      *got = done;
      return ErrorNumberFromWin32(code);
    }
    if (n == 0) break;
    done += n;
  }
  *got = done;
  return 0;
}

int Win32Host::writeAt(Handle handle, std::int64_t offset, const void* bytes, std::size_t count,
                       std::size_t* put) {
  *put = 0;
  const HANDLE real = Real(handle);
  if (real == INVALID_HANDLE_VALUE) return LastError();
  const bool positioned = OnDisk(handle, real);
  std::size_t done = 0;
  while (done < count) {
    const DWORD want = static_cast<DWORD>(count - done > 0x10000000 ? 0x10000000 : count - done);
    DWORD n = 0;
    OVERLAPPED at{};
    const std::uint64_t where = static_cast<std::uint64_t>(offset) + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    if (Fails("WriteAt.WriteFile") || !WriteFile(real, static_cast<const char*>(bytes) + done, want,
                                                 &n, positioned ? &at : nullptr)) {
      *put = done;
      return LastError();
    }
    if (n == 0) {
      *put = done;
      return error::kDiskWrite;
    }
    done += n;
  }
  *put = done;
  return 0;
}

int Win32Host::size(Handle handle, std::int64_t* bytes) {
  const HANDLE real = Real(handle);
  if (real == INVALID_HANDLE_VALUE) return LastError();
  // A device has no size, as a POSIX device has none.
  if (!OnDisk(handle, real)) {
    *bytes = 0;
    return 0;
  }
  LARGE_INTEGER length;
  if (Fails("Size.GetFileSizeEx") || !GetFileSizeEx(real, &length)) return LastError();
  *bytes = length.QuadPart;
  return 0;
}

int Win32Host::truncate(Handle handle, std::int64_t bytes) {
  const HANDLE real = Real(handle);
  if (real == INVALID_HANDLE_VALUE) return LastError();
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = bytes;
  return !Fails("Truncate.SetFileInformationByHandle") &&
                 SetFileInformationByHandle(real, FileEndOfFileInfo, &end, sizeof end)
             ? 0
             : LastError();
}

int Win32Host::sync(Handle handle) {
  const HANDLE real = Real(handle);
  if (real == INVALID_HANDLE_VALUE) return LastError();
  // A device keeps nothing to hand to stable storage.
  if (!OnDisk(handle, real)) return 0;
  return !Fails("Sync.FlushFileBuffers") && FlushFileBuffers(real) ? 0 : LastError();
}

int Win32Host::remove(const char* path) {
  // The entry itself: a symbolic link is removed as the link, never followed.
  const std::wstring wide = WidePath(path);
  const DWORD attributes = Fails("Remove.GetFileAttributes") ? INVALID_FILE_ATTRIBUTES
                                                             : GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  if (IsDirectory(attributes) || ReadOnly(attributes)) return error::kAccessDenied;
  // A file deleted while a handle is open on it keeps its name until the last
  // handle closes, which for a handle the run still has is the process's end:
  // whoever looks the moment the run has ended (the door's next run, a
  // batch file; under Wine, whose server closes a process's handles after
  // its parent has seen it end) would find it there. The run's handles on a
  // file of its own making go first, so that the name goes with the deletion:
  // the failure stop takes back such a file with its handle still open.
  GiveUpHandlesMadeAt(wide);
  return !Fails("Remove.DeleteFile") && DeleteFileW(wide.c_str()) ? 0 : LastError();
}

int Win32Host::rename(const char* from, const char* to) {
  // Without MOVEFILE_REPLACE_EXISTING the step fails when the name is taken,
  // and without MOVEFILE_COPY_ALLOWED when it would cross a drive (17).
  return !Fails("Rename.MoveFileEx") && MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), 0)
             ? 0
             : LastError();
}

int Win32Host::Describe(HANDLE handle, DWORD volume, EntryInfo* info) {
  *info = EntryInfo{};
  const DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION file;
  // A console, a pipe or a device: the system describes no file.
  if (type != FILE_TYPE_DISK) {
    info->kind = EntryKind::kOther;
    return 0;
  }
  if (!DescribeOpen(handle, volume, &file)) return LastError();
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool link =
      IsLink(file.dwFileAttributes) &&
      GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
  info->isDirectory = IsDirectory(file.dwFileAttributes) && !link;
  info->readOnly = ReadOnly(file.dwFileAttributes);
  info->device = file.dwVolumeSerialNumber;
  info->kind = link                ? EntryKind::kLink
               : info->isDirectory ? EntryKind::kDirectory
                                   : EntryKind::kRegular;
  info->identity = IdentityOf(file);
  // No owner or group that a number could carry: a file's rights come with
  // its security. The mode is the file's attributes, as this host keeps them.
  info->owner = 0;
  info->group = 0;
  info->mode = file.dwFileAttributes;
  info->size = static_cast<std::int64_t>((static_cast<std::uint64_t>(file.nFileSizeHigh) << 32) |
                                         file.nFileSizeLow);
  info->changed = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(file.ftLastWriteTime.dwHighDateTime) << 32) |
      file.ftLastWriteTime.dwLowDateTime);
  return 0;
}

int Win32Host::StatWith(const std::wstring& path, DWORD flags, const char* call, EntryInfo* info) {
  const HANDLE real = Fails(call) ? INVALID_HANDLE_VALUE
                                  : OpenWide(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS | flags);
  if (real == INVALID_HANDLE_VALUE) return LastError();
  const int error = Describe(real, 0, info);
  CloseHandle(real);
  return error;
}

int Win32Host::stat(const char* path, bool followLinks, EntryInfo* info) {
  return followLinks
             ? StatWith(WidePath(path), 0, "Stat.CreateFile", info)
             : StatWith(WidePath(path), FILE_FLAG_OPEN_REPARSE_POINT, "StatEntry.CreateFile", info);
}

int Win32Host::statHandle(Handle handle, EntryInfo* info) {
  const HANDLE real =
      Fails("StatHandle.GetFileInformationByHandle") ? INVALID_HANDLE_VALUE : Real(handle);
  if (real == INVALID_HANDLE_VALUE) return LastError();
  return Describe(real, VolumeOf(handle), info);
}

int Win32Host::list(const char* directory, EntryVisitor visit, void* context) {
  std::wstring pattern = WidePath(directory);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE search = Fails("List.FindFirstFile")
                            ? INVALID_HANDLE_VALUE
                            : FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &found,
                                               FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // A directory with no entry at all (a drive's empty root) lists nothing.
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
  }
  // A listing cut short by an error would hide the entries behind it.
  int error = 0;
  for (;;) {
    // A name with a character that DOS bytes cannot carry is listed by its
    // short name, which always can.
    std::string name;
    const bool named =
        NarrowName(found.cFileName, name) ||
        (found.cAlternateFileName[0] != L'\0' && NarrowName(found.cAlternateFileName, name));
    if (named && !visit(name.c_str(), context)) break;
    if (Fails("List.FindNextFile") || !FindNextFileW(search, &found)) {
      if (GetLastError() != ERROR_NO_MORE_FILES) error = LastError();
      break;
    }
  }
  const BOOL closed = FindClose(search);
  if ((Fails("List.FindClose") || !closed) && error == 0) error = LastError();
  return error;
}

int Win32Host::IsAt(Handle handle, const std::wstring& path, bool* same) {
  EntryInfo open{};
  EntryInfo named{};
  int error = statHandle(handle, &open);
  if (error == 0)
    error = StatWith(path, FILE_FLAG_OPEN_REPARSE_POINT, "StatEntry.CreateFile", &named);
  if (error == 2) {
    *same = false;
    return 0;
  }
  *same = error == 0 && open.identity == named.identity;
  return error;
}

int Win32Host::FollowedPath(const char* path, std::wstring& followed) {
  // The path of the file that `path` leads to: itself, or when it is a
  // symbolic link, the file at the end of the link, however many lead there.
  followed = WidePath(path);
  const DWORD attributes = GetFileAttributesW(followed.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !IsLink(attributes)) return 0;
  const HANDLE real =
      Fails("Replace.CreateFile")
          ? INVALID_HANDLE_VALUE
          : OpenWide(followed, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (real == INVALID_HANDLE_VALUE) return LastError();
  std::wstring final(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(real, final.data(), MAX_PATH, FILE_NAME_NORMALIZED);
  if (length >= MAX_PATH) {
    final.assign(length, L'\0');
    length = GetFinalPathNameByHandleW(real, final.data(), length, FILE_NAME_NORMALIZED);
  }
  const int error = length == 0 ? LastError() : 0;
  CloseHandle(real);
  if (error != 0) return error;
  final.resize(length);
  followed = final;
  return 0;
}

int Win32Host::replace(const char* from, const char* to, Handle handle) {
  std::wstring target;
  int error = FollowedPath(to, target);
  if (error != 0) return error;
  const std::wstring source = WidePath(from);
  // The file to move must still be at its name: another may have been put
  // there by someone else since.
  bool same = true;
  if (handle != kNoHandle) error = IsAt(handle, source, &same);
  if (error != 0) return error;
  if (!same) return error::kAccessDenied;
  {
    // Windows puts no file in the place of one that is open. This run's own
    // handles on the replaced file (its hold among them) go first: the file
    // goes with the step, and what the run held of it with it. Another run's
    // attempt at the hold may have it open for a moment; the step is tried
    // again for a while.
    HoldSection section;
    EntryInfo replaced{};
    const int looked = StatWith(target, 0, "Replace.CreateFile", &replaced);
    // Without the replaced file's status there is no knowing which handles
    // to give up: the step would fail for one left open.
    if (looked != 0 && looked != error::kFileNotFound) return looked;
    if (looked == 0 && replaced.kind == EntryKind::kRegular) GiveUpHandlesOn(replaced.identity);
    const DWORD start = GetTickCount();
    for (;;) {
      if (!Fails("Replace.MoveFileEx") &&
          MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        break;
      }
      const DWORD code = GetLastError();
      const bool momentary = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
      if (!momentary || GetTickCount() - start >= kReplaceRetryMs) {
        return ErrorNumberFromWin32(code);
      }
      Sleep(1);
    }
  }
  // And it must be the one that took the place. MOVEFILE_WRITE_THROUGH has
  // made the step durable, the directories' entries with it.
  if (handle != kNoHandle) error = IsAt(handle, target, &same);
  if (error == 0 && !same) error = error::kAccessDenied;
  return error;
}

int Win32Host::CreateExclusive(const std::wstring& path, DWORD access, HANDLE* created) {
  // CREATE_NEW never opens what is there, a symbolic link included.
  *created = OpenWide(path, access, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  return *created == INVALID_HANDLE_VALUE ? LastError() : 0;
}

int Win32Host::CreateNew(const char* path, const char* call, Handle* handle) {
  HANDLE real = INVALID_HANDLE_VALUE;
  const int error = Fails(call)
                        ? LastError()
                        : CreateExclusive(WidePath(path), GENERIC_READ | GENERIC_WRITE, &real);
  if (error != 0) return error;
  *handle = Keep(real);
  return 0;
}

int Win32Host::removeEntry(const char* path) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = Fails("RemoveEntry.GetFileAttributes")
                               ? INVALID_FILE_ATTRIBUTES
                               : GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  // A link to a directory is removed as a directory entry of its own.
  if (IsDirectory(attributes) && IsLink(attributes)) {
    return RemoveDirectoryW(wide.c_str()) ? 0 : LastError();
  }
  if (IsDirectory(attributes)) return error::kAccessDenied;
  if (ReadOnly(attributes) &&
      !SetFileAttributesW(wide.c_str(),
                          attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    return LastError();
  }
  return Fails("RemoveEntry.DeleteFile") || !DeleteFileW(wide.c_str()) ? LastError() : 0;
}

int Win32Host::takeAttributes(Handle handle, const EntryInfo* model) {
  const HANDLE real = Real(handle);
  if (real == INVALID_HANDLE_VALUE) return LastError();
  // The model's attributes: a hidden or a system user file stays one. Its
  // rights are those its directory hands down, which a file made there has
  // from the start. The caller's flush hands them to stable storage.
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = model->mode & kKept;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return Fails("TakeAttributes.SetFileInformationByHandle") ||
                 !SetFileInformationByHandle(real, FileBasicInfo, &basic, sizeof basic)
             ? LastError()
             : 0;
}

int Win32Host::duplicate(Handle handle, Handle* copy) {
  const HANDLE real = Real(handle);
  if (real == INVALID_HANDLE_VALUE) return LastError();
  HANDLE second = INVALID_HANDLE_VALUE;
  if (Fails("Duplicate.DuplicateHandle") ||
      !DuplicateHandle(GetCurrentProcess(), real, GetCurrentProcess(), &second, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return LastError();
  }
  *copy = Keep(second, VolumeOf(handle));
  return 0;
}

}  // namespace qlt
