// The place in a tool where a checked operation was called. Every checked
// operation takes one as its last parameter, defaulted to the call site, so the
// tools read like the happy path.
#pragma once

#include <cstdint>
#include <source_location>

using CallSite = std::source_location;

// The pair of 16-bit values the failure line shows for a call site: the same
// for the same place in the code on every run and every build.
struct FailureLocation {
  std::uint16_t first;
  std::uint16_t second;
};

FailureLocation LocationOf(const CallSite& site);
