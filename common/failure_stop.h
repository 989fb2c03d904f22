// The failure stop: the one way a failed checked operation ends a tool.
#pragma once

#include "common/counted_string.h"
#include "common/location.h"

// Writes "Runtime error NNN at XXXX:XXXX." and a line end to standard output
// and ends the process with `errorNumber` as its exit code.
[[noreturn]] void FailureStop(int errorNumber, const CallSite& site);

// A file the run has just made that may stand only once the run has said so:
// from TakeBackAtFailureStop until KeepAtFailureStop, a failure stop deletes
// the file `name` names (found whole, as the file operations
// find names) before it writes anything, so that a run that ends there leaves
// nothing its exit code denies. A failure of that deletion is not reported.
// One file at a time: a second name replaces the first.
void TakeBackAtFailureStop(TextView name);
void KeepAtFailureStop();
