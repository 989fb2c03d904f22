#include "qlbuild/progress_line.h"

#include "common/console.h"

namespace qlt::qlbuild {

namespace {

constexpr int kProgressColumn = 5;
constexpr int kProgressRow = 3;

}  // namespace

void ShowProgress(std::uint32_t questionCount) {
  static constexpr char kProgressLead[] = "Processing Question: ";
  PlaceCursor(kProgressColumn, kProgressRow);
  WriteTextAndNumber(kProgressLead, questionCount);
}

}  // namespace qlt::qlbuild
