/*
 * Mixes three numbers into one 64-bit seed by wrapping multiplication and XOR, then spells its six
 * lowest base-36 digits.
 */
#include "common/host/unique_name.h"

namespace qlt {

std::string UniqueNamePart(std::uint64_t process, std::uint64_t clock, unsigned attempt) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::uint64_t seed = process * 0x9E3779B97F4A7C15ULL ^ clock * 0xBF58476D1CE4E5B9ULL ^
                       static_cast<std::uint64_t>(attempt) * 0x94D049BB133111EBULL;
  std::string part;
  for (int i = 0; i < 6; ++i) {
    // Lowest digit comes first: a seed of 37 gives "110000".
    part += kDigits[seed % 36];
    seed /= 36;
  }
  return part;
}

}  // namespace qlt
