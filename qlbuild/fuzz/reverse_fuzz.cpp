// The compiled question file through reversing: the fuzzed bytes are a
// compiled question file, reversed into a new source file. Every whole record
// gives one line, in order, of its first min(length, 120) characters and a
// line end; a file without a whole record ends by the failure stop with 100
// and leaves the new source empty; the compiled file is only read. When no
// text holds a carriage return, a line feed or Ctrl-Z, compiling the source
// again gives the same texts, filled out to 119.
#include <cstdint>
#include <string>

#include "qlbuild/fuzz/question_lines.h"
#include "qlbuild/qlbuild.h"
#include "tests/support/failure_line.h"
#include "tests/support/memory_run.h"

namespace {

using memory_run::Require;

std::string TextOf(const std::string& record) {
  const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(record[0]), 120);
  return record.substr(1, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string compiled(reinterpret_cast<const char*>(data), size);
  const std::size_t records = size / kRecordSize;

  memory_run::Reset();
  memory_run::AddFile("Q.DAT", compiled);
  const memory_run::RunEnd reverse =
      memory_run::Run(qlt::RunQlbuild, {"Reverse", "Q.DAT", "OUT.TXT"});
  Require(memory_run::Files().at("Q.DAT").bytes == compiled, "the compiled file is only read");
  Require(memory_run::Files().size() == 2, "no file but the two");
  const std::string reversed = memory_run::Files().at("OUT.TXT").bytes;
  if (records == 0) {
    Require(reverse.exitCode == 100, "no whole record: the failure stop, 100");
    Require(test_support::IsFailureLine(reverse.standardOutput, 100),
            "no whole record: the failure line alone");
    Require(reversed.empty(), "no whole record: the new source stays empty");
    return 0;
  }
  Require(reverse.exitCode == 0, "REVERSE ends with 0");
  Require(reverse.standardOutput.empty(), "REVERSE writes nothing to standard output");
  Require(memory_run::OpenHandles() == 0, "REVERSE closes both files");

  std::string expected;
  bool plainTexts = true;
  for (std::size_t i = 0; i < records; ++i) {
    const std::string text = TextOf(compiled.substr(i * kRecordSize, kRecordSize));
    expected += text + "\r\n";
    plainTexts = plainTexts && text.find_first_of("\r\n\x1A") == std::string::npos;
  }
  Require(reversed == expected, "one line per whole record, its first min(length, 120) bytes");
  if (!plainTexts) return 0;

  // Compiled again, the texts come back, filled out to 119.
  const memory_run::RunEnd again =
      memory_run::Run(qlt::RunQlbuild, {"CREATE", "AGAIN.DAT", "OUT.TXT"});
  Require(again.exitCode == 0, "compiling the reversed source ends with 0");
  const std::string recompiled = memory_run::Files().at("AGAIN.DAT").bytes;
  Require(recompiled.size() == records * kRecordSize, "as many records as reversed");
  for (std::size_t i = 0; i < records; ++i) {
    std::string text = TextOf(compiled.substr(i * kRecordSize, kRecordSize));
    if (text.size() < 119) text.resize(119, ' ');
    Require(TextOf(recompiled.substr(i * kRecordSize, kRecordSize)) == text,
            "the same text again, filled out to 119");
  }
  return 0;
}
