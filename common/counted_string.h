// The fixed-capacity string of the tools: a length byte followed by N character
// bytes, N+1 bytes in memory and in files. No heap, trivially copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qlt {

template <int N>
struct CountedString {
  static_assert(N >= 1 && N <= 255, "a counted string holds 1 to 255 characters");
  static constexpr int kCapacity = N;

  std::uint8_t length = 0;
  std::uint8_t chars[N] = {};

  int Length() const { return length; }
  // Position `pos` of the text, counted from 1.
  std::uint8_t At(int pos) const { return chars[pos - 1]; }
  void Set(int pos, std::uint8_t c) { chars[pos - 1] = c; }
};

static_assert(sizeof(CountedString<1>) == 2);
static_assert(sizeof(CountedString<120>) == 121);
static_assert(sizeof(CountedString<255>) == 256);
static_assert(std::is_trivially_copyable_v<CountedString<25>>);

// Any text the operations take: a counted string's text or a literal.
struct TextView {
  const std::uint8_t* bytes;
  int length;

  // A length byte read from a file may be larger than the capacity: the text
  // never reaches past the string's own bytes.
  template <int N>
  TextView(const CountedString<N>& s)  // NOLINT
      : bytes(s.chars), length(s.length < N ? s.length : N) {}
  template <std::size_t K>
  TextView(const char (&literal)[K])  // NOLINT
      : bytes(reinterpret_cast<const std::uint8_t*>(literal)), length(static_cast<int>(K - 1)) {}
  TextView(const std::uint8_t* b, int n) : bytes(b), length(n) {}
};

using Text255 = CountedString<255>;

// Stores the first N characters of `text` into `target`; the bytes behind the
// stored text keep what they held.
template <int N>
void StoreText(CountedString<N>& target, TextView text) {
  const int n = text.length < N ? text.length : N;
  for (int i = 0; i < n; ++i) target.chars[i] = text.bytes[i];
  target.length = static_cast<std::uint8_t>(n);
}

// `a` followed by as much of `b` as fits in 255 characters.
Text255 JoinText(TextView a, TextView b);

template <typename... More>
Text255 JoinText(TextView a, TextView b, TextView c, More... more) {
  return JoinText(JoinText(a, b), c, more...);
}

// At most `count` characters of `text` from position `index` (counted from 1).
Text255 SliceText(TextView text, std::int16_t index, std::int16_t count);

// Same length and the same bytes; case and blanks count.
bool TextEquals(TextView a, TextView b);

// 'a'..'z' become 'A'..'Z'; every other byte is returned unchanged.
constexpr std::uint8_t UpperCaseChar(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c;
}

// Applies UpperCaseChar to positions 1 to L.
template <int N>
void UpperCaseText(CountedString<N>& s) {
  const int n = s.length < N ? s.length : N;
  for (int i = 0; i < n; ++i) s.chars[i] = UpperCaseChar(s.chars[i]);
}

}  // namespace qlt
