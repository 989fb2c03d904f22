// Names that runs race for, on Win32. Exclusive creation is CreateFile with
// CREATE_NEW or CreateDirectory, a second name is CreateHardLink, which fails
// when the name exists, and a move is MoveFileEx without
// MOVEFILE_REPLACE_EXISTING, which never replaces anything. A network redirector carries all three
// to the server, so runs on several machines that share a directory see one outcome. A file's
// rights on Windows are its security, which a new file takes from its directory: the entries the
// directory hands down to the files made in it. So a new file is as private as its directory makes
// it, and a file shared like its directory already is.
#include <windows.h>

#include <string>

#include "common/host/host_errors.h"
#include "common/host/unique_name.h"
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
    const std::wstring wide = WidePath(candidate.c_str());
    HANDLE real = INVALID_HANDLE_VALUE;
    const int error = CreateExclusive(wide, GENERIC_READ | GENERIC_WRITE, &real);
    if (error == 0) {
      *path = candidate;
      *handle = Keep(real);
      SlotOf(*handle)->made = wide;
      return 0;
    }
    if (!Exists(GetLastError())) return error;
  }
  return ErrorNumberFromWin32(ERROR_FILE_EXISTS);
}

int Win32Host::placeNew(const char* from, const char* to, bool* taken) {
  *taken = false;
  const std::wstring source = WidePath(from);
  const std::wstring target = WidePath(to);
  // The old name goes once the new one stands; it is the run's own. When it
  // cannot go, the new one is taken back, so that nothing has changed.
  if (CreateHardLinkW(target.c_str(), source.c_str(), nullptr)) {
    if (DeleteFileW(source.c_str())) return 0;
    const int error = LastError();
    DeleteFileW(target.c_str());
    return error;
  }
  DWORD code = GetLastError();
  if (Exists(code)) {
    *taken = true;
    return 0;
  }
  // A file system without hard links (FAT): a rename that never replaces
  // gives the name as exclusively.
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

// A new directory takes its rights from its parent, as every new file here
// does: those who may write the parent may empty and remove it.
int Win32Host::makeDirectory(const char* path, const char*, bool* taken) {
  *taken = false;
  if (CreateDirectoryW(WidePath(path).c_str(), nullptr)) return 0;
  const DWORD code = GetLastError();
  if (!Exists(code)) return ErrorNumberFromWin32(code);
  *taken = true;
  return 0;
}

int Win32Host::removeDirectory(const char* path) {
  if (RemoveDirectoryW(WidePath(path).c_str())) return 0;
  const DWORD code = GetLastError();
  return code == ERROR_DIR_NOT_EMPTY ? error::kAccessDenied : ErrorNumberFromWin32(code);
}

// MoveFileEx without MOVEFILE_REPLACE_EXISTING never replaces anything, an
// empty directory included. A directory or file that another process has
// open at that moment (a run looking at a token) cannot be moved: the name is
// taken for as long, and the caller tries again.
int Win32Host::moveNew(const char* from, const char* to, bool* taken) {
  *taken = false;
  if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), 0)) return 0;
  const DWORD code = GetLastError();
  if (Exists(code) || code == ERROR_SHARING_VIOLATION ||
      (code == ERROR_ACCESS_DENIED &&
       GetFileAttributesW(WidePath(to).c_str()) != INVALID_FILE_ATTRIBUTES)) {
    *taken = true;
    return 0;
  }
  return ErrorNumberFromWin32(code);
}

int Win32Host::shareLike(Handle handle, const char*, bool) {
  return Real(handle) == INVALID_HANDLE_VALUE ? LastError() : 0;
}

}  // namespace qlt
