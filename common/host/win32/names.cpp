// Names that runs race for, on Win32. Exclusive creation is CreateFile with
// CREATE_NEW, a second name is CreateHardLink, which fails when the name
// exists, and taking a name away is MoveFileEx without
// MOVEFILE_REPLACE_EXISTING. A network redirector carries all three to the
// server, so runs on several machines that share a directory see one outcome.
// A file's rights on Windows are its security, which a new file takes from
// its directory: the entries the directory hands down to the files made in
// it. So a new file is as private as its directory makes it, and a file
// shared like its directory already is.
#include <windows.h>

#include <string>

#include "common/error_numbers.h"
#include "common/host/win32/win32_host.h"

namespace qlt {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr unsigned kNameAttempts = 100;

// A unique part for a new name, from this process and the clock.
std::string UniquePart(unsigned attempt) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return UniqueNamePart(static_cast<std::uint64_t>(GetCurrentProcessId()),
                        static_cast<std::uint64_t>(now.QuadPart), attempt);
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  // A drive's current directory ("C:") takes the name as it is.
  const char last = directory.back();
  return last == '/' || last == '\\' || last == ':' ? directory + name : directory + "/" + name;
}

bool Exists(DWORD code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

}  // namespace

int Win32Host::createUnique(const char* directory, const char* prefix, const char* extension,
                            std::string* path, Handle* handle) {
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string candidate = Join(directory, prefix + UniquePart(attempt) + extension);
    HANDLE real = INVALID_HANDLE_VALUE;
    const int error =
        CreateExclusive(WidePath(candidate.c_str()), GENERIC_READ | GENERIC_WRITE, &real);
    if (error == 0) {
      *path = candidate;
      *handle = Keep(real);
      return 0;
    }
    if (!Exists(GetLastError())) return error;
  }
  return ErrorNumberFromWin32(ERROR_FILE_EXISTS);
}

int Win32Host::createOrOpen(const char* path, Handle* handle, bool* created) {
  const std::wstring wide = WidePath(path);
  for (;;) {
    HANDLE real = INVALID_HANDLE_VALUE;
    int error = CreateExclusive(wide, GENERIC_READ | GENERIC_WRITE, &real);
    *created = error == 0;
    if (error != 0 && Exists(GetLastError())) {
      // The entry itself: a link at the name is opened as the link, and
      // refused below.
      real = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      // Gone again between the two: create it after all.
      if (real == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) continue;
      error = real == INVALID_HANDLE_VALUE ? LastError() : 0;
    }
    if (error != 0) return error;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(real) != FILE_TYPE_DISK) {
      error = error::kAccessDenied;
    } else if (!GetFileInformationByHandle(real, &info)) {
      error = LastError();
    } else if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                                         FILE_ATTRIBUTE_READONLY)) != 0) {
      error = error::kAccessDenied;
    }
    if (error != 0) {
      CloseHandle(real);
      return error;
    }
    *handle = Keep(real);
    return 0;
  }
}

int Win32Host::linkNew(const char* from, const char* to, bool* taken) {
  *taken = false;
  const std::wstring source = WidePath(from);
  const std::wstring target = WidePath(to);
  if (CreateHardLinkW(target.c_str(), source.c_str(), nullptr)) return 0;
  DWORD code = GetLastError();
  if (Exists(code)) {
    *taken = true;
    return 0;
  }
  // A file system without hard links (FAT): a rename that never replaces
  // gives the name as exclusively; the file then has that one name.
  if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION ||
      code == ERROR_ACCESS_DENIED) {
    if (MoveFileExW(source.c_str(), target.c_str(), 0)) return 0;
    code = GetLastError();
    if (Exists(code)) {
      *taken = true;
      return 0;
    }
  }
  return ErrorNumberFromWin32(code);
}

int Win32Host::claim(const char* path, const char* prefix, const char* extension,
                     std::string* claimed, bool* gone) {
  *gone = false;
  const std::wstring wide = WidePath(path);
  // A read-only file could not be deleted, so it cannot be claimed either.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return LastError();
    *gone = true;
    return 0;
  }
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!link && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return error::kAccessDenied;
  }
  const std::string directory = DirectoryOfPath(path);
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string candidate = Join(directory, prefix + UniquePart(attempt) + extension);
    if (MoveFileExW(wide.c_str(), WidePath(candidate.c_str()).c_str(), 0)) {
      *claimed = candidate;
      return 0;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) {
      *gone = true;
      return 0;
    }
    if (!Exists(code)) return ErrorNumberFromWin32(code);
  }
  return ErrorNumberFromWin32(ERROR_FILE_EXISTS);
}

// The directory's classes of users are its security's entries, which the
// file has had since it was made there.
int Win32Host::shareLike(Handle handle, const char*, bool) {
  return Real(handle) == INVALID_HANDLE_VALUE ? LastError() : 0;
}

}  // namespace qlt
