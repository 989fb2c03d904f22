// The one table from the host's error codes to the system's error numbers.
#pragma once

namespace host {

// Error numbers the tools' failure lines show.
namespace error {
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kNotSameDevice = 17;
// Another run holds the file (DOS's sharing violation).
constexpr int kSharingViolation = 32;
constexpr int kDiskRead = 100;
constexpr int kDiskWrite = 101;
constexpr int kFileNotBound = 102;
constexpr int kFileNotOpen = 103;
constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;
constexpr int kWriteProtected = 150;
constexpr int kDriveNotReady = 152;
constexpr int kGeneralFailure = 162;
}  // namespace error

// Maps a host error code (errno) to the system's number.
int ErrorNumberFromHost(int hostError);

}  // namespace host
