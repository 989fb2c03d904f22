// Reads fuzzed bytes as a text file line by line, with each capacity the tools
// read with, and checks every line against the text rules: a line ends at a
// carriage return or a line feed (a line feed right after a carriage return
// belongs to that line end), the text ends at Ctrl-Z or the physical end, and
// a line keeps its first N characters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/file_object.h"
#include "tests/support/memory_run.h"

using namespace qlt;

namespace {

// The lines of a text by the rules, independently of the layer.
std::vector<std::string> ExpectedLines(const std::uint8_t* data, std::size_t size) {
  std::size_t end = 0;
  while (end < size && data[end] != 26) ++end;
  std::vector<std::string> lines;
  std::size_t pos = 0;
  do {
    std::string line;
    while (pos < end && data[pos] != 13 && data[pos] != 10) line += static_cast<char>(data[pos++]);
    if (pos < end && data[pos++] == 13 && pos < end && data[pos] == 10) ++pos;
    lines.push_back(line);
  } while (pos < end);
  return lines;
}

template <int N>
void CheckCapacity(const std::vector<std::string>& expected) {
  FileObject file;
  BindFileName(file, "FUZZ.TXT");
  OpenTextForReading(file);
  std::size_t index = 0;
  do {
    CountedString<N> line;
    ReadTextLine(file, line);
    if (index >= expected.size()) std::abort();
    std::string want = expected[index++].substr(0, N);
    if (std::string(reinterpret_cast<const char*>(line.chars), line.length) != want) std::abort();
  } while (!AtTextEnd(file));
  if (index != expected.size()) std::abort();
  CloseFileObject(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  memory_run::Reset();
  memory_run::AddFile("FUZZ.TXT", std::string(reinterpret_cast<const char*>(data), size));
  const std::vector<std::string> expected = ExpectedLines(data, size);
  CheckCapacity<1>(expected);
  CheckCapacity<25>(expected);
  CheckCapacity<30>(expected);
  CheckCapacity<120>(expected);
  CheckCapacity<125>(expected);
  CheckCapacity<255>(expected);
  return 0;
}
