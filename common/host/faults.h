// The test seam: makes the n-th checked operation of a run fail with a chosen
// error number before it touches anything, and can log every checked operation.
// The programs read the plan from the environment at start:
//   QLT_FAULT=n:error    the n-th checked operation (from 1) fails with `error`
//   QLT_FAULT_LOG=path   one line per checked operation is appended to `path`
#pragma once

namespace host {

void LoadFaultPlan();
void SetFaultPlan(long operation, int errorNumber);

// Counts one checked operation; gives the error number to inject, or 0.
int NextCheckedOperation(const char* operation, const char* file, unsigned line);

}  // namespace host
