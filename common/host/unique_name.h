// The unique part of a new name that a host's createUnique tries.
#pragma once

#include <cstdint>
#include <string>

namespace qlt {

// Six upper-case letters and digits, so that the name stays a DOS name, mixed
// from the process, a clock reading and the attempt; a name that is taken
// anyway is tried again with the next attempt.
std::string UniqueNamePart(std::uint64_t process, std::uint64_t clock, unsigned attempt);

}  // namespace qlt
