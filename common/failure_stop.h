// The failure stop: the one way a failed checked operation ends a tool.
#pragma once

#include "common/counted_string.h"
#include "common/location.h"

namespace qlt {

// Ends the run with `errorNumber` as its exit code: the run's end takes back
// the files named below, writes standard output out and then
// "Runtime error NNN at XXXX:XXXX." and a line end to standard output.
[[noreturn]] void FailureStop(int errorNumber, const CallSite& site);

// Files the run has just made, or taken from others, that may stand only once
// the run has said so: from TakeBackAtFailureStop until KeepAtFailureStop, a
// failure stop deletes each file named (found whole, as the file operations
// find names) before it writes anything, so that a run that ends there leaves
// nothing its exit code denies. A failure of a deletion is not reported. Up
// to four names at once, kept until KeepAtFailureStop forgets them all.
void TakeBackAtFailureStop(TextView name);
void KeepAtFailureStop();

// For the run's start and end (common/tool.cpp) only.
void TakeBackNamedFiles();
// The failure line, with standard output already written out.
void WriteFailureLine(int exitCode, const CallSite& site);

}  // namespace qlt
