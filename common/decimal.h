// Decimal text of a signed integer, as WriteNumber writes it. Internal.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace qlt {

// The most a 64-bit integer takes: a minus sign and 19 digits.
constexpr int kLongestDecimal = 20;

// Writes the decimal text of `value` at `out` (room for kLongestDecimal
// bytes) and gives its length. The digits go straight to their places, two at
// a time, from the last: a count shown after every one of a million records
// is written a million times.
inline int PutDecimal(std::int64_t value, std::uint8_t* out) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // Work on the magnitude as unsigned, so the most negative value has one.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // The count of digits from the count of bits: 1233 / 4096 is just over
  // log10(2), so `guess` is the digits' count or one more, and one look at a
  // power of ten settles which (magnitude | 1 below an even power as
  // magnitude is, so that 0 takes one digit).
  static constexpr std::uint64_t kPowers[] = {1u,
                                              10u,
                                              100u,
                                              1000u,
                                              10000u,
                                              100000u,
                                              1000000u,
                                              10000000u,
                                              100000000u,
                                              1000000000u,
                                              10000000000u,
                                              100000000000u,
                                              1000000000000u,
                                              10000000000000u,
                                              100000000000000u,
                                              1000000000000000u,
                                              10000000000000000u,
                                              100000000000000000u,
                                              1000000000000000000u,
                                              10000000000000000000u};
  const int guess = (static_cast<int>(std::bit_width(magnitude | 1)) * 1233) >> 12;
  const int digits = guess + 1 - ((magnitude | 1) < kPowers[guess] ? 1 : 0);
  int length = digits;
  if (value < 0) {
    *out++ = '-';
    ++length;
  }
  int end = digits;
  while (magnitude >= 100) {
    end -= 2;
    std::memcpy(out + end, kPairs + (magnitude % 100) * 2, 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    std::memcpy(out, kPairs + magnitude * 2, 2);
  } else {
    out[0] = static_cast<std::uint8_t>('0' + magnitude);
  }
  return length;
}

struct DecimalText {
  std::uint8_t bytes[kLongestDecimal];
  int length;
};

inline DecimalText FormatDecimal(std::int64_t value) {
  DecimalText text;
  text.length = PutDecimal(value, text.bytes);
  return text;
}

}  // namespace qlt
