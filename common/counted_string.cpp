#include "common/counted_string.h"

namespace qlt {

Text255 JoinText(TextView a, TextView b) {
  Text255 result;
  int n = 0;
  for (int i = 0; i < a.length && n < 255; ++i) result.chars[n++] = a.bytes[i];
  for (int i = 0; i < b.length && n < 255; ++i) result.chars[n++] = b.bytes[i];
  result.length = static_cast<std::uint8_t>(n);
  return result;
}

Text255 SliceText(TextView text, std::int16_t index, std::int16_t count) {
  Text255 result;
  int from = index < 1 ? 1 : index;
  int take = count < 0 ? 0 : count;
  int n = 0;
  for (int pos = from; pos <= text.length && n < take; ++pos)
    result.chars[n++] = text.bytes[pos - 1];
  result.length = static_cast<std::uint8_t>(n);
  return result;
}

bool TextEquals(TextView a, TextView b) {
  if (a.length != b.length) return false;
  for (int i = 0; i < a.length; ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  return true;
}

}  // namespace qlt
