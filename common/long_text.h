// Texts longer than a counted string holds: file and directory names, and the
// message lines that show them. On DOS no path was longer than a counted
// string, so a name cut to one still named the file that was typed; on this
// host paths run to 4096 bytes, and a cut name names another file, or none.
// So every name a tool takes or builds is kept whole, and a message shows it
// whole. Like a counted string, a long text is plain data: a length and a
// fixed array of bytes, no heap.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "common/counted_string.h"

namespace qlt {

// The longest name the host takes, in bytes.
constexpr int kNameLimit = 4096;

template <int N>
struct LongText {
  static_assert(N >= 1 && N <= 65535, "a long text holds 1 to 65535 characters");
  static constexpr int kCapacity = N;

  std::uint16_t length = 0;
  std::uint8_t chars[N] = {};

  int Length() const { return length; }
  // Position `pos` of the text, counted from 1.
  std::uint8_t At(int pos) const { return chars[pos - 1]; }

  operator TextView() const { return TextView(chars, length); }  // NOLINT
};

// A name keeps one byte more than the host takes, so that a longer one stays
// too long for the host (which then answers "path not found") instead of being
// cut into the name of another file.
using NameText = LongText<kNameLimit + 1>;
// A message line: a name and the words around it.
using LineText = LongText<kNameLimit + 256>;

// Stores the first N characters of `text`.
template <int N>
void StoreText(LongText<N>& target, TextView text) {
  const int n = text.length < N ? text.length : N;
  for (int i = 0; i < n; ++i) target.chars[i] = text.bytes[i];
  target.length = static_cast<std::uint16_t>(n);
}

// The parts one after the other, as much of them as fits.
template <int N, typename... Parts>
LongText<N> JoinLong(const Parts&... parts) {
  LongText<N> result;
  int n = 0;
  for (const TextView part : {TextView(parts)...}) {
    for (int i = 0; i < part.length && n < N; ++i) result.chars[n++] = part.bytes[i];
  }
  result.length = static_cast<std::uint16_t>(n);
  return result;
}

template <typename... Parts>
NameText JoinName(const Parts&... parts) {
  return JoinLong<NameText::kCapacity>(parts...);
}

template <typename... Parts>
LineText JoinLine(const Parts&... parts) {
  return JoinLong<LineText::kCapacity>(parts...);
}

// Applies UpperCaseChar to every character.
template <int N>
void UpperCaseText(LongText<N>& s) {
  for (int i = 0; i < s.length; ++i) s.chars[i] = UpperCaseChar(s.chars[i]);
}

}  // namespace qlt
