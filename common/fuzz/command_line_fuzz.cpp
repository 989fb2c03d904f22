// Splits fuzzed arguments into the command line and checks the split against
// the rule: every byte from 0 to 32 separates, every other byte belongs to an
// argument, no argument is longer than 255 characters, nothing is reordered.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "tests/support/memory_run.h"

using namespace qlt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is the program's arguments, each ended by a byte 0.
  std::vector<std::string> arguments(1, "tool");
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  arguments.push_back(current);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  memory_run::Host();
  TakeCommandTail(static_cast<int>(arguments.size()), argv.data());

  // The runs of bytes above 32 in the arguments joined by blanks.
  std::string tail;
  for (std::size_t i = 1; i < arguments.size(); ++i) tail += (i > 1 ? " " : "") + arguments[i];
  std::vector<std::string> expected;
  std::string run;
  for (char c : tail + " ") {
    if (static_cast<std::uint8_t>(c) > 32) {
      run += c;
    } else if (!run.empty()) {
      expected.push_back(run.substr(0, 255));
      run.clear();
    }
  }
  if (ArgumentCount() != static_cast<int>(expected.size())) std::abort();
  for (int n = 1; n <= ArgumentCount(); ++n) {
    Text255 a = ArgumentText(n);
    if (std::string(reinterpret_cast<const char*>(a.chars), a.length) != expected[n - 1]) {
      std::abort();
    }
  }
  if (ArgumentText(ArgumentCount() + 1).length != 0) std::abort();
  return 0;
}
