#include "common/turn_lock.h"

#include <cstdint>
#include <string>

#include "common/checked.h"
#include "common/failure_stop.h"
#include "common/file_object.h"
#include "common/host/host.h"
#include "common/error_numbers.h"
#include "common/dos_names.h"
#include "common/long_text.h"

namespace qlt {

namespace {

// The first pause between attempts, and the longest: short enough that a run
// gets its turn soon after the one before it ends.
constexpr int kFirstPauseMilliseconds = 1;
constexpr int kLongestPauseMilliseconds = 16;

// Tries until the lock is taken or the wait has run out; pauses grow from the
// first to the longest and never run past the end of the wait.
LockAttempt AttemptUntil(Handle handle, int waitMilliseconds, int* error) {
  const std::int64_t start = TheHost().now();
  int pause = kFirstPauseMilliseconds;
  for (;;) {
    const LockAttempt attempt = TheHost().tryLock(handle, error);
    if (attempt != LockAttempt::kBusy) return attempt;
    const std::int64_t left = start + waitMilliseconds - TheHost().now();
    if (left <= 0) return attempt;
    TheHost().pause(pause < left ? pause : static_cast<int>(left));
    ActOnBreakAtOperation();
    pause = pause * 2 < kLongestPauseMilliseconds ? pause * 2 : kLongestPauseMilliseconds;
  }
}

}  // namespace

bool TakeTurn(TextView path, int waitMilliseconds, const CallSite& site) {
  ActOnBreakAtOperation();
  // Find the turn file's place; without its directory there is nothing to
  // wait for.
  NameText whole;
  StoreText(whole, path);
  std::string file;
  if (ResolveForCreate(whole, file) != 0) return true;
  Handle handle = kNoHandle;
  const int openError = TheHost().openTurn(file.c_str(), &handle);
  if (openError == error::kPathNotFound || openError == error::kFileNotFound) {
    return true;
  }
  // A write-protected place: no run can change a file there, so there is
  // nothing to take turns over, and the operations that would write meet the
  // protection as they always do.
  if (openError == error::kWriteProtected) return true;
  if (openError != 0) FailureStop(openError, site);
  // Wait for the lock; once taken, the open handle keeps it to the end of the process.
  int lockError = 0;
  const LockAttempt attempt = AttemptUntil(handle, waitMilliseconds, &lockError);
  if (attempt == LockAttempt::kTaken) return true;
  TheHost().close(handle);
  if (attempt == LockAttempt::kFailed) FailureStop(lockError, site);
  return false;
}

}  // namespace qlt
