// The error numbers a host gives for its failures: DOS's, which the tools'
// failure lines show and their exit codes carry. Every host turns its own
// error codes into these in one table; the layer's own numbers, for the
// misuse of a file object, are the layer's (common/error_numbers.h).
#pragma once

namespace qlt::error {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kNotEnoughMemory = 8;
constexpr int kNotSameDevice = 17;
// Another run holds the file (DOS's sharing violation).
constexpr int kSharingViolation = 32;
constexpr int kDiskRead = 100;
constexpr int kDiskWrite = 101;
constexpr int kWriteProtected = 150;
constexpr int kDriveNotReady = 152;
constexpr int kGeneralFailure = 162;

}  // namespace qlt::error
