// What the question compiler's fuzz targets share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

// A compiled question file of 121-byte records, each a length byte and 120
// characters.
constexpr std::size_t kRecordSize = 121;

// The lines of a question source by the text rules, independently of the
// layer: a line ends at a carriage return or a line feed (a line feed right
// after a carriage return belongs to that line end), the text ends at Ctrl-Z
// or the physical end, and there is always at least one line.
inline std::vector<std::string> SourceLines(const std::string& source) {
  const std::size_t end = std::min(source.find('\x1A'), source.size());
  std::vector<std::string> lines;
  std::size_t pos = 0;
  do {
    std::string line;
    while (pos < end && source[pos] != '\r' && source[pos] != '\n') line += source[pos++];
    if (pos < end && source[pos++] == '\r' && pos < end && source[pos] == '\n') ++pos;
    lines.push_back(line);
  } while (pos < end);
  return lines;
}
