// Decimal text of a signed integer, as WriteNumber writes it. Internal.
#pragma once

#include <cstdint>

namespace qlt {

struct DecimalText {
  std::uint8_t bytes[20];
  int length;
};

inline DecimalText FormatDecimal(std::int64_t value) {
  DecimalText text;
  std::uint8_t digits[20];
  int first = sizeof digits;
  // Work on the magnitude as unsigned, so the most negative value has one.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  do {
    digits[--first] = static_cast<std::uint8_t>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  text.length = 0;
  if (value < 0) text.bytes[text.length++] = '-';
  for (int i = first; i < static_cast<int>(sizeof digits); ++i) text.bytes[text.length++] = digits[i];
  return text;
}

}  // namespace qlt
