// The log of checked operations that a run writes when QLT_FAULT_LOG names a
// file: one line per operation, "number name file:line", in the order done.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct LoggedOperation {
  std::string name;
  std::string site;  // file:line

  bool operator==(const LoggedOperation&) const = default;
};

// The operations of the log at `path`; none when it is missing.
std::vector<LoggedOperation> ReadFaultLog(const std::string& path);

}  // namespace test_support
