// Where a host asks, before each of its own calls that a test can fail, whether
// it is to fail: the test seam (common/fault_seam.h) installs the answers.
// Each call is known by the host operation that makes it and the call's name
// ("Create.fstat").
#pragma once

namespace qlt {

class CallFaults {
 public:
  virtual ~CallFaults() = default;
  // The host's error code the call is to fail with instead of being made, or 0.
  virtual int next(const char* call) = 0;
};

// The call faults the hosts ask; none until one is installed.
void InstallCallFaults(CallFaults* faults);
int NextHostCallFault(const char* call);

}  // namespace qlt
