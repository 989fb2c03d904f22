// The place in a tool where a checked operation was called. Every checked
// operation takes one as its last parameter, defaulted to the call site, so the
// tools read like the happy path.
#pragma once

#include <cstdint>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace qlt {

struct CallSite {
  const char* file;
  unsigned lineNumber;
  unsigned columnNumber;

#if defined(__cpp_lib_source_location)
  static constexpr CallSite current(std::source_location at = std::source_location::current()) {
    return CallSite{at.file_name(), at.line(), at.column()};
  }
#else
  // Compilers whose library lacks source_location still give the call site.
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE(),
                                    unsigned column = __builtin_COLUMN()) {
    return CallSite{file, line, column};
  }
#endif

  const char* file_name() const { return file; }
  unsigned line() const { return lineNumber; }
  unsigned column() const { return columnNumber; }
};

// The pair of 16-bit values the failure line shows for a call site: the same
// for the same place in the code on every run and every build.
struct FailureLocation {
  std::uint16_t first;
  std::uint16_t second;
};

FailureLocation LocationOf(const CallSite& site);

}  // namespace qlt
