// The one table from errno to the system's error numbers.
#include "common/host/errors.h"

#include <cerrno>

namespace host {

namespace {

struct ErrorMapping {
  int hostError;
  int errorNumber;
};

constexpr ErrorMapping kErrorTable[] = {
    {ENOENT, error::kFileNotFound},
    {ENOTDIR, error::kPathNotFound},
    {ENAMETOOLONG, error::kPathNotFound},
    {ELOOP, error::kPathNotFound},
    {EMFILE, error::kTooManyOpenFiles},
    {ENFILE, error::kTooManyOpenFiles},
    {EACCES, error::kAccessDenied},
    {EPERM, error::kAccessDenied},
    {EISDIR, error::kAccessDenied},
    {EEXIST, error::kAccessDenied},
    {ENOTEMPTY, error::kAccessDenied},
    {ETXTBSY, error::kAccessDenied},
    {EBUSY, error::kAccessDenied},
    {EBADF, 6},  // invalid handle
    {ENOMEM, 8},  // insufficient memory
    {EXDEV, error::kNotSameDevice},
    {ENOSPC, error::kDiskWrite},
    {EDQUOT, error::kDiskWrite},
    {EFBIG, error::kDiskWrite},
    {EPIPE, error::kDiskWrite},
    {EROFS, error::kWriteProtected},
    {ENXIO, error::kDriveNotReady},
    {ENODEV, error::kDriveNotReady},
    {ENOMEDIUM, error::kDriveNotReady},
    {EIO, error::kGeneralFailure},
};

}  // namespace

int ErrorNumberFromHost(int hostError) {
  for (const ErrorMapping& mapping : kErrorTable) {
    if (mapping.hostError == hostError) return mapping.errorNumber;
  }
  // Anything this host reports that DOS has no word for is a general failure
  // of the device.
  return error::kGeneralFailure;
}

}  // namespace host
