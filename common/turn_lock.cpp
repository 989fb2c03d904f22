#include "common/turn_lock.h"

#include <string>

#include "common/bounded_wait.h"
#include "common/checked.h"
#include "common/failure_stop.h"
#include "common/file_object.h"
#include "common/host/host.h"
#include "common/error_numbers.h"
#include "common/dos_names.h"
#include "common/long_text.h"

namespace qlt {

namespace {

// Tries until the lock is taken or the wait has run out.
LockAttempt AttemptUntil(Handle handle, int waitMilliseconds, int* error) {
  BoundedWait wait(waitMilliseconds);
  return AttemptWithin(wait, [&] { return TheHost().tryLock(handle, error); });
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
