// The test seam: makes the n-th checked operation of a run fail with a chosen
// error number before it touches anything, and can log every checked operation.
// Beneath the checked operations it can make one of the host's own calls fail
// as the host would report it, each call known by the host operation that
// makes it and the call's name ("Create.fstat"). A run reads the plan from the
// environment at its start:
//   QLT_FAULT=n:error         the n-th checked operation (from 1) fails with `error`
//   QLT_FAULT_LOG=path        one line per checked operation is appended to `path`
//   QLT_HOST_FAULT=call:n:code  the n-th host call `call` (from 1) fails with the
//                             host's own error code `code` (an errno value)
//   QLT_HOST_LOG=path         one line per host call that the seam can fail is
//                             appended to `path`, in the same form as the other log
// Only a test build has it (QLT_TEST_SEAM=1, the CMake option of that name).
// In a release StartFaultSeam and LoadFaultPlan do nothing, no checked
// operation counts itself, the hosts are given no call faults to ask (so each
// of their calls is made), and the program holds none of the seam's code:
// it reads none of the variables and opens no file one names.
#pragma once

namespace qlt {

#if QLT_TEST_SEAM

// Reads the host call plan from the environment and asks the hosts to
// report their calls here. First thing in a run, so that the host calls made
// before the rest of the plan is loaded (the standard handles' check) can
// fail too.
void StartFaultSeam();
// Reads the rest of the plan and opens the logs: only once the standard
// handles are in place, so that a log never takes one's place.
void LoadFaultPlan();
void SetFaultPlan(long operation, int errorNumber);
void SetHostFaultPlan(const char* call, long occurrence, int hostError);

// Counts one checked operation; gives the error number to inject, or 0.
int NextCheckedOperation(const char* operation, const char* file, unsigned line);

// The checked operations so far, the one to fail (0: none) and whether they
// are logged: every checked operation counts itself here, and only the one to
// fail or a logged one goes on to NextCheckedOperation (common/checked.h), as
// a run makes millions of them.
struct CheckedOperations {
  long count = 0;
  long failAt = 0;
  bool logged = false;
};
inline CheckedOperations checkedOperations;

#else

inline void StartFaultSeam() {}
inline void LoadFaultPlan() {}
// For the layer's own tests, which are skipped without the seam (a plan set
// here could never be carried out): each ends the test process, saying why.
void SetFaultPlan(long operation, int errorNumber);
void SetHostFaultPlan(const char* call, long occurrence, int hostError);

#endif

}  // namespace qlt
