#include "common/command_line.h"

#include <cstdint>
#include <vector>

#include "common/installed_host.h"

namespace qlt {

namespace {

// The whole tail, however long: DOS handed over at most 127 characters, but a
// tail cut here could cut a name into the name of another file.
struct CommandTailText {
  std::vector<std::uint8_t> bytes;
  int length = 0;
};

CommandTailText commandTail;

// Finds the n-th run of bytes above 32 in the command tail; gives its start and
// length, or false when there are fewer runs.
bool FindArgument(int n, int& start, int& length) {
  const CommandTailText& tail = commandTail;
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

void TakeCommandTail(int argc, char** argv) {
  Host& host = TheHost();
  const int length = host.commandTail(argc, argv, nullptr, 0);
  commandTail.bytes.assign(static_cast<std::size_t>(length), 0);
  commandTail.length = host.commandTail(argc, argv, commandTail.bytes.data(), length);
}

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
    StoreText(result, TextView(commandTail.bytes.data() + start, length));
  }
  return result;
}

NameText ArgumentName(int n) {
  NameText result;
  int start = 0;
  int length = 0;
  if (n >= 1 && FindArgument(n, start, length)) {
    StoreText(result, TextView(commandTail.bytes.data() + start, length));
  }
  return result;
}

}  // namespace qlt
