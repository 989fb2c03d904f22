#include "qlbuild/tests/qlbuild_fixture.h"

namespace qlbuild_test {

test_support::TerminalRun QlbuildTest::Command(const std::vector<std::string>& arguments) const {
  test_support::TerminalRun run;
  run.program = QLBUILD_PATH;
  run.arguments = arguments;
  run.workingDirectory = sandbox_.Path();
  run.standardOutputFile = outside_.PathOf("stdout");
  run.timeoutMs = 60000;
  return run;
}

QlbuildRun QlbuildTest::Run(const test_support::TerminalRun& run) const {
  QlbuildRun result;
  result.screen = test_support::RunInTerminal(run);
  EXPECT_FALSE(result.screen.timedOut) << result.screen.Screen();
  if (!run.standardOutputFile.empty()) result.standardOutput = outside_.Read("stdout");
  return result;
}

QlbuildRun QlbuildTest::Run(const std::vector<std::string>& arguments) const {
  return Run(Command(arguments));
}

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

std::string Stored(std::string_view line, char behind) {
  std::string text(line.substr(0, 120));
  if (text.size() < 119) text.append(119 - text.size(), ' ');
  std::string record(1, static_cast<char>(text.size()));
  record += text;
  if (text.size() == 119) record += behind;
  return record;
}

std::string RawRecord(unsigned char length, std::string_view chars, char fill) {
  std::string record(1, static_cast<char>(length));
  record += chars.substr(0, 120);
  record.resize(121, fill);
  return record;
}

std::vector<std::string> Screen(std::vector<std::string> first) {
  first.resize(25);
  return first;
}

std::string ProgressRow(long count) { return "    Processing Question: " + std::to_string(count); }

}  // namespace qlbuild_test
