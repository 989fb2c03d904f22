// The progress line of compiling and reversing: "Processing Question: " and
// the count, at column 5 of row 3, written again over itself after every record.
#pragma once

#include <cstdint>

namespace qlt::qlbuild {

void ShowProgress(std::uint32_t questionCount);

}  // namespace qlt::qlbuild
