// The one table from errno to the system's error numbers.
#include <cerrno>

#include "common/host/call_faults.h"
#include "common/host/host_errors.h"
#include "common/host/posix/posix_host.h"

namespace qlt::posix {

namespace {

struct ErrorMapping {
  int hostError;
  int errorNumber;
};

constexpr ErrorMapping kErrorTable[] = {
    {ENOENT, error::kFileNotFound},       {ENOTDIR, error::kPathNotFound},
    {ENAMETOOLONG, error::kPathNotFound}, {ELOOP, error::kPathNotFound},
    {EMFILE, error::kTooManyOpenFiles},   {ENFILE, error::kTooManyOpenFiles},
    {EACCES, error::kAccessDenied},       {EPERM, error::kAccessDenied},
    {EISDIR, error::kAccessDenied},       {EEXIST, error::kAccessDenied},
    {ENOTEMPTY, error::kAccessDenied},    {ETXTBSY, error::kAccessDenied},
    {EBUSY, error::kAccessDenied},        {EBADF, error::kInvalidHandle},
    {ENOMEM, error::kNotEnoughMemory},    {EXDEV, error::kNotSameDevice},
    {ENOSPC, error::kDiskWrite},          {EDQUOT, error::kDiskWrite},
    {EFBIG, error::kDiskWrite},           {EPIPE, error::kDiskWrite},
    {EROFS, error::kWriteProtected},      {ENXIO, error::kDriveNotReady},
    {ENODEV, error::kDriveNotReady},
#ifdef ENOMEDIUM  // Linux's: a drive with no medium in it
    {ENOMEDIUM, error::kDriveNotReady},
#endif
    {EIO, error::kGeneralFailure},
};

}  // namespace

int ErrorNumberFromErrno(int hostError) {
  for (const ErrorMapping& mapping : kErrorTable) {
    if (mapping.hostError == hostError) return mapping.errorNumber;
  }
  // Anything this host reports that DOS has no word for is a general failure
  // of the device.
  return error::kGeneralFailure;
}

bool Fails(const char* call) {
  const int injected = NextHostCallFault(call);
  if (injected != 0) errno = injected;
  return injected != 0;
}

}  // namespace qlt::posix
