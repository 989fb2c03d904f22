// The error numbers the tools' failure lines show and their exit codes carry:
// DOS's numbers, which every host gives for its failures
// (common/host/host_errors.h), and the layer's own for the misuse of a file
// object.
#pragma once

#include "common/host/host_errors.h"

namespace qlt::error {

// The layer's own.
constexpr int kFileNotBound = 102;
constexpr int kFileNotOpen = 103;
constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;

}  // namespace qlt::error
