#include "tests/support/fault_log.h"

#include <fstream>
#include <sstream>

namespace test_support {

void PrintTo(const LoggedOperation& operation, std::ostream* out) {
  *out << operation.name << " " << operation.site;
}

std::vector<LoggedOperation> ReadFaultLog(const std::string& path) {
  std::vector<LoggedOperation> operations;
  std::ifstream log(path);
  for (std::string line; std::getline(log, line);) {
    std::istringstream fields(line);
    long number = 0;
    LoggedOperation operation;
    fields >> number >> operation.name >> operation.site;
    operations.push_back(operation);
  }
  return operations;
}

}  // namespace test_support
