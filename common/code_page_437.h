// The DOS display character set, code page 437: how a byte looks, as the
// UTF-8 bytes of its character, for a terminal that shows text as UTF-8.
#pragma once

#include <cstdint>

namespace qlt {

struct Glyph {
  std::uint8_t length;
  std::uint8_t bytes[3];
};

// The control bytes show the pictures the DOS display draws for them; 0 and
// 255 look blank.
const Glyph& DisplayGlyph(std::uint8_t byte);

}  // namespace qlt
