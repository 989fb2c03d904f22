// The progress line of compiling and reversing: "Processing Question: " and
// the count, at column 5 of row 3, written again over itself after every record.
#pragma once

#include <cstdint>

void ShowProgress(std::uint32_t questionCount);
