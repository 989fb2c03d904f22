// The user file through the reset: the fuzzed bytes are QUIZLOT.USR, reset in
// place. With a whole record, only bytes 26-27 and 41-44 of each whole record
// change, to zero; the trailing fragment and the file's length stay, and a
// second reset changes nothing. Without one, the first read fails with 100 and
// the file is unchanged. A read-only file ends the run by the failure stop with
// 5, unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/failure_line.h"
#include "tests/support/memory_run.h"
#include "userfile/qlzero/qlzero.h"

namespace {

using memory_run::Require;

constexpr std::size_t kRecordSize = 45;

bool IsResetByte(std::size_t offset) {
  return offset == 26 || offset == 27 || (offset >= 41 && offset <= 44);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string before(reinterpret_cast<const char*>(data), size);
  // An odd size puts the file in a directory named on the command line, whose
  // name differs from the argument in case.
  const bool inDirectory = size % 2 == 1;
  const std::string path = inDirectory ? "users/quizlot.usr" : "QUIZLOT.USR";
  const std::vector<std::string> arguments =
      inDirectory ? std::vector<std::string>{"USERS"} : std::vector<std::string>{};

  // Now and then the user file is read-only: it cannot be opened for reading
  // and writing (5), and stays as it was.
  const bool readOnly = size % 3 == 2;

  memory_run::Reset();
  memory_run::AddDirectory("users");
  memory_run::AddFile(path, before, readOnly);
  const memory_run::RunEnd reset = memory_run::Run(qlt::RunQlzero, arguments);
  Require(memory_run::Files().size() == 1, "no file but the user file");
  const std::string after = memory_run::Files().at(path).bytes;
  if (readOnly) {
    Require(reset.exitCode == 5, "a read-only file: the failure stop, 5");
    Require(test_support::IsFailureLine(reset.standardOutput, 5),
            "a read-only file: the failure line alone");
    Require(after == before, "a read-only file: unchanged");
    return 0;
  }
  if (size < kRecordSize) {
    Require(reset.exitCode == 100, "no whole record: the failure stop, 100");
    Require(test_support::IsFailureLine(reset.standardOutput, 100),
            "no whole record: the failure line alone");
    Require(after == before, "no whole record: the file is unchanged");
    return 0;
  }
  Require(reset.exitCode == 0, "the reset ends with 0");
  Require(reset.standardOutput.empty(), "the reset writes nothing to standard output");
  Require(memory_run::OpenHandles() == 1, "the reset closes the file and keeps its hold");
  Require(after.size() == before.size(), "the length stays");
  const std::size_t whole = size / kRecordSize * kRecordSize;
  for (std::size_t i = 0; i < size; ++i) {
    const bool cleared = i < whole && IsResetByte(i % kRecordSize);
    Require(after[i] == (cleared ? '\0' : before[i]), "only the reset fields change, to zero");
  }

  const memory_run::RunEnd again = memory_run::Run(qlt::RunQlzero, arguments);
  Require(again.exitCode == 0, "a second reset ends with 0");
  Require(memory_run::Files().at(path).bytes == after, "a second reset changes nothing");
  return 0;
}
