// What the QLBUILD end-to-end tests share: a run of the built program in a
// pseudo-terminal, in a sandbox that holds only the files the test made and
// the tool wrote, with its standard output redirected to a file outside it;
// and the bytes a user expects to find on disk and on the screen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/failure_line.h"
#include "tests/support/runner.h"
#include "tests/support/sandbox.h"

namespace qlbuild_test {

using test_support::IsFailureLine;
using test_support::SmallDisk;

inline constexpr char kBanner[] = "----- QLBUILD: Quizlot Question Compiler -----";
inline constexpr char kErrorLine[] = "!!! Error in QLBUILD.EXE !!!";

struct QlbuildRun {
  test_support::TerminalResult screen;
  // Empty when standard output stayed on the terminal.
  std::string standardOutput;

  bool ExitedWith(int code) const { return screen.exited && screen.exitCode == code; }
};

class QlbuildTest : public ::testing::Test {
 protected:
  // QLBUILD with these arguments, in the sandbox, on an 80 by 25 terminal.
  test_support::TerminalRun Command(const std::vector<std::string>& arguments) const;
  QlbuildRun Run(const test_support::TerminalRun& run) const;
  QlbuildRun Run(const std::vector<std::string>& arguments) const;

  // The working directory of every run.
  test_support::Sandbox sandbox_;
  // Where standard output and the operation logs go.
  test_support::Sandbox outside_;
};

std::string Repeat(char c, std::size_t count);

// The 121 bytes CREATE stores for a source line: the line cut to 120
// characters and filled out with blanks to 119; `behind` is the byte after a
// text of 119 characters.
std::string Stored(std::string_view line, char behind = '\0');

// A record as any program may have written it: the length byte, then the 120
// character bytes (`chars`, filled out with `fill`).
std::string RawRecord(unsigned char length, std::string_view chars, char fill = '.');

// The screen rows of an 80 by 25 terminal that shows these first rows.
std::vector<std::string> Screen(std::vector<std::string> first);

std::string ProgressRow(long count);

}  // namespace qlbuild_test
