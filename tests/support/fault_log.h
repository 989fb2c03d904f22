// The log of checked operations that a run writes when QLT_FAULT_LOG names a
// file: one line per operation, "number name file:line", in the order done.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace test_support {

struct LoggedOperation {
  std::string name;
  std::string site;  // file:line

  bool operator==(const LoggedOperation&) const = default;
};

// As a failing test shows it: "name file:line".
void PrintTo(const LoggedOperation& operation, std::ostream* out);

// The operations of the log at `path`; none when it is missing.
std::vector<LoggedOperation> ReadFaultLog(const std::string& path);

}  // namespace test_support
