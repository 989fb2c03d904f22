#include "common/command_line.h"

#include "common/layer_state.h"

namespace {

// Finds the n-th run of bytes above 32 in the command tail; gives its start and
// length, or false when there are fewer runs.
bool FindArgument(int n, int& start, int& length) {
  const CommandTailText& tail = Layer().commandTail;
  int seen = 0;
  int pos = 0;
  while (pos < tail.length) {
    while (pos < tail.length && tail.bytes[pos] <= 32) ++pos;
    if (pos == tail.length) break;
    int begin = pos;
    while (pos < tail.length && tail.bytes[pos] > 32) ++pos;
    if (++seen == n) {
      start = begin;
      length = pos - begin;
      return true;
    }
  }
  return false;
}

}  // namespace

int ArgumentCount() {
  int count = 0;
  int start = 0;
  int length = 0;
  while (FindArgument(count + 1, start, length)) ++count;
  return count;
}

Text255 ArgumentText(int n) {
  Text255 result;
  int start = 0;
  int length = 0;
  if (n >= 1 && FindArgument(n, start, length)) {
    StoreText(result, TextView(Layer().commandTail.bytes.data() + start, length));
  }
  return result;
}

NameText ArgumentName(int n) {
  NameText result;
  int start = 0;
  int length = 0;
  if (n >= 1 && FindArgument(n, start, length)) {
    StoreText(result, TextView(Layer().commandTail.bytes.data() + start, length));
  }
  return result;
}
