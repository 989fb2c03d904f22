// The failure stop: the one way a failed checked operation ends a tool.
#pragma once

#include "common/location.h"

// Writes "Runtime error NNN at XXXX:XXXX." and a line end to standard output
// and ends the process with `errorNumber` as its exit code.
[[noreturn]] void FailureStop(int errorNumber, const CallSite& site);
