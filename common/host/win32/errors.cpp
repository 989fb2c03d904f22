// The one table from Win32 error codes to the system's error numbers. Win32
// kept DOS's own codes: the numbers below 19 and 32 to 88 are the numbers a
// DOS program was given, and they pass through as they are. DOS reported the
// device errors 19 to 31 through its critical error handler, and the runtime
// showed them from 150 on (write-protected 19 as 150, drive not ready 21 as
// 152, general failure 31 as 162). The codes Windows added map to the DOS
// error that meant the same.
#include <windows.h>

#include "common/host/host_errors.h"
#include "common/host/win32/win32_host.h"

namespace qlt {

namespace {

using error::kAccessDenied;
using error::kDiskRead;
using error::kDiskWrite;
using error::kDriveNotReady;
using error::kGeneralFailure;
using error::kNotEnoughMemory;
using error::kPathNotFound;

// DOS's first and last device error, and the number the runtime showed the
// first as.
constexpr DWORD kFirstDeviceError = ERROR_WRITE_PROTECT;  // 19
constexpr DWORD kLastDeviceError = ERROR_GEN_FAILURE;     // 31
constexpr int kFirstDeviceErrorNumber = error::kWriteProtected;

struct ErrorMapping {
  DWORD code;
  int errorNumber;
};

constexpr ErrorMapping kErrorTable[] = {
    // A full disk: DOS wrote fewer bytes than asked, which the runtime showed
    // as a disk write error.
    {ERROR_HANDLE_DISK_FULL, kDiskWrite},  // 39
    {ERROR_DISK_FULL, kDiskWrite},         // 112
    {ERROR_HANDLE_EOF, kDiskRead},         // 38
    // A pipe whose reader has gone takes no more bytes.
    {ERROR_BROKEN_PIPE, kDiskWrite},         // 109
    {ERROR_NO_DATA, kDiskWrite},             // 232
    {ERROR_PIPE_NOT_CONNECTED, kDiskWrite},  // 233
    // A name that is there already: DOS refused to create over it.
    {ERROR_FILE_EXISTS, kAccessDenied},         // 80
    {ERROR_ALREADY_EXISTS, kAccessDenied},      // 183
    {ERROR_DIR_NOT_EMPTY, kAccessDenied},       // 145
    {ERROR_DELETE_PENDING, kAccessDenied},      // 303
    {ERROR_CANT_ACCESS_FILE, kAccessDenied},    // 1920
    {ERROR_PRIVILEGE_NOT_HELD, kAccessDenied},  // 1314
    {ERROR_CANNOT_MAKE, kAccessDenied},         // 82
    // A name the system cannot take: DOS could not find its path either.
    {ERROR_INVALID_NAME, kPathNotFound},           // 123
    {ERROR_BAD_PATHNAME, kPathNotFound},           // 161
    {ERROR_FILENAME_EXCED_RANGE, kPathNotFound},   // 206
    {ERROR_DIRECTORY, kPathNotFound},              // 267
    {ERROR_CANT_RESOLVE_FILENAME, kPathNotFound},  // 1921
    {ERROR_OUTOFMEMORY, kNotEnoughMemory},         // 14
    {ERROR_DEV_NOT_EXIST, kDriveNotReady},         // 55
    {ERROR_IO_DEVICE, kGeneralFailure},            // 1117
};

// DOS's own codes, which Win32 kept: the function errors and the sharing,
// lock and network errors.
bool IsDosCode(DWORD code) {
  return (code > 0 && code < kFirstDeviceError) || (code >= ERROR_SHARING_VIOLATION && code <= 88);
}

}  // namespace

int ErrorNumberFromWin32(DWORD code) {
  for (const ErrorMapping& mapping : kErrorTable) {
    if (mapping.code == code) return mapping.errorNumber;
  }
  if (code >= kFirstDeviceError && code <= kLastDeviceError) {
    return kFirstDeviceErrorNumber + static_cast<int>(code - kFirstDeviceError);
  }
  if (IsDosCode(code)) return static_cast<int>(code);
  // Anything else the system reports that DOS has no word for is a general
  // failure of the device.
  return kGeneralFailure;
}

int LastError() { return ErrorNumberFromWin32(GetLastError()); }

}  // namespace qlt
