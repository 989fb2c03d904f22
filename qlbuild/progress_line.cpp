#include "qlbuild/progress_line.h"

#include "common/console.h"
#include "common/counted_string.h"

namespace {

constexpr int kProgressColumn = 5;
constexpr int kProgressRow = 3;
constexpr int kCountDigitsLimit = 10;  // 4294967295

using CountText = CountedString<kCountDigitsLimit>;

// The count in decimal, without leading blanks or zeros.
CountText CountDigits(std::uint32_t count) {
  std::uint8_t reversed[kCountDigitsLimit];
  int n = 0;
  do {
    reversed[n++] = static_cast<std::uint8_t>('0' + count % 10);
    count /= 10;
  } while (count != 0);
  CountText digits;
  while (n > 0) {
    ++digits.length;
    digits.Set(digits.length, reversed[--n]);
  }
  return digits;
}

}  // namespace

void ShowProgress(std::uint32_t questionCount) {
  static constexpr char kProgressLead[] = "Processing Question: ";
  PlaceCursor(kProgressColumn, kProgressRow);
  // One write for the whole line, so a break typed meanwhile puts its "^C"
  // behind the count rather than between the words and a stale count.
  WriteText(JoinText(kProgressLead, CountDigits(questionCount)));
}
