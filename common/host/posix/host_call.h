// The host calls that the fault seam can fail, on POSIX. Internal to the
// posix host.
#pragma once

#include <cerrno>

#include "common/host/faults.h"

namespace host {

// True, with errno set as the call itself would set it, when the seam makes
// the call `call` fail instead of being made: "Fails("Create.fstat") ||
// fstat(...) != 0" reads as the call and its check.
inline bool Fails(const char* call) {
  const int injected = NextHostCall(call);
  if (injected != 0) errno = injected;
  return injected != 0;
}

}  // namespace host
