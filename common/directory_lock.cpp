#include "common/directory_lock.h"

#include <cstdint>
#include <string>

#include "common/checked.h"
#include "common/failure_stop.h"
#include "common/file_object.h"
#include "common/host/directory_lock.h"
#include "common/host/paths.h"

namespace {

// The first pause between attempts, and the longest: short enough that a run
// gets its turn soon after the one before it ends.
constexpr int kFirstPauseMilliseconds = 1;
constexpr int kLongestPauseMilliseconds = 16;

// The host directory that holds the file `path` names, or "" when a directory
// of the path is not there.
std::string HoldingDirectory(TextView path) {
  NameText whole;
  StoreText(whole, path);
  std::string file;
  if (host::ResolveForCreate(whole, file) != 0) return std::string();
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// Tries until the lock is taken or the wait has run out; pauses grow from the
// first to the longest and never run past the end of the wait.
host::LockAttempt AttemptUntil(int handle, int waitMilliseconds, int* error) {
  const std::int64_t start = host::directoryLockOps.now();
  int pause = kFirstPauseMilliseconds;
  for (;;) {
    const host::LockAttempt attempt = host::directoryLockOps.tryLock(handle, error);
    if (attempt != host::LockAttempt::kBusy) return attempt;
    const std::int64_t left = start + waitMilliseconds - host::directoryLockOps.now();
    if (left <= 0) return attempt;
    host::directoryLockOps.pause(pause < left ? pause : static_cast<int>(left));
    ActOnBreakAtOperation();
    pause = pause * 2 < kLongestPauseMilliseconds ? pause * 2 : kLongestPauseMilliseconds;
  }
}

}  // namespace

bool LockDirectoryOf(TextView path, int waitMilliseconds, const CallSite& site) {
  ActOnBreakAtOperation();
  // Find and open the directory itself; without one there is nothing to wait for.
  const std::string directory = HoldingDirectory(path);
  if (directory.empty()) return true;
  int handle = -1;
  const int openError = host::directoryLockOps.open(directory.c_str(), &handle);
  if (openError != 0) FailureStop(openError, site);
  // Wait for the lock; once taken, the open handle keeps it to the end of the process.
  int lockError = 0;
  const host::LockAttempt attempt = AttemptUntil(handle, waitMilliseconds, &lockError);
  if (attempt == host::LockAttempt::kTaken) return true;
  host::directoryLockOps.close(handle);
  if (attempt == host::LockAttempt::kFailed) FailureStop(lockError, site);
  return false;
}
