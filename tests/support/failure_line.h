// The failure stop's line, as every test and fuzz target looks for it:
// "Runtime error NNN at XXXX:XXXX." and CR LF, NNN the error number in three
// digits and XXXX:XXXX the place that failed, in upper-case hexadecimal.
// Written without <regex> or the test framework, so that a fuzz target can
// check it at every input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

inline constexpr std::size_t kFailureLineLength = 33;

// Whether `text` is exactly the failure line of `errorNumber`; `location`,
// when given, gets its XXXX:XXXX.
inline bool IsFailureLine(std::string_view text, int errorNumber, std::string* location = nullptr) {
  if (text.size() != kFailureLineLength || errorNumber < 0 || errorNumber > 999) return false;
  const char digits[] = {static_cast<char>('0' + errorNumber / 100),
                         static_cast<char>('0' + errorNumber / 10 % 10),
                         static_cast<char>('0' + errorNumber % 10)};
  if (text.substr(0, 14) != "Runtime error " || text.substr(14, 3) != std::string_view(digits, 3) ||
      text.substr(17, 4) != " at " || text[25] != ':' || text.substr(30) != ".\r\n") {
    return false;
  }
  for (std::size_t at : {21, 22, 23, 24, 26, 27, 28, 29}) {
    const char c = text[at];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  if (location != nullptr) *location = std::string(text.substr(21, 9));
  return true;
}

// Whether `output` ends with the failure line of `errorNumber`.
inline bool EndsWithFailureLine(std::string_view output, int errorNumber,
                                std::string* location = nullptr) {
  return output.size() >= kFailureLineLength &&
         IsFailureLine(output.substr(output.size() - kFailureLineLength), errorNumber, location);
}

// Whether `output` is `before` and then the failure line of `errorNumber`.
inline bool IsFailureLineAfter(std::string_view output, std::string_view before, int errorNumber) {
  return output.size() >= before.size() && output.substr(0, before.size()) == before &&
         IsFailureLine(output.substr(before.size()), errorNumber);
}

}  // namespace test_support
