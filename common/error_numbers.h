// The error numbers the tools' failure lines show and their exit codes carry:
// DOS's numbers, which every host gives for its failures, and the layer's own
// for the misuse of a file object.
#pragma once

namespace qlt::error {

// From the host.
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

// The layer's own.
constexpr int kFileNotBound = 102;
constexpr int kFileNotOpen = 103;
constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;

}  // namespace qlt::error
