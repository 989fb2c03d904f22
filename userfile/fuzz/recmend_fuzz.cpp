// The user file through the repair: the fuzzed bytes are a user file,
// repaired beside a leftover temporary file, which goes first, read-only or
// not. With a whole record, the user file at its path afterwards holds exactly
// the records whose first byte is 25, in order, without the trailing fragment;
// one line is written for each other record, then the completion line, and the
// temporary file is gone. Without one, the first read fails with 100, the user
// file is unchanged and an empty temporary file stays. A read-only user file
// ends the run by the failure stop with 5, unchanged, beside an empty
// temporary file.
#include <cstdint>
#include <string>

#include "tests/support/failure_line.h"
#include "tests/support/memory_run.h"
#include "userfile/recmend/recmend.h"

namespace {

using memory_run::Require;

constexpr std::size_t kRecordSize = 45;
constexpr char kTemporary[] = "$$TEMP$$.$T$";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string before(reinterpret_cast<const char*>(data), size);
  // An odd size puts the user file in another directory, named in another
  // case than on disk.
  const bool inDirectory = size % 2 == 1;
  const std::string path = inDirectory ? "data/quizlot.usr" : "QUIZLOT.USR";
  const std::string argument = inDirectory ? "DATA\\QUIZLOT.USR" : "QUIZLOT.USR";

  // Now and then the leftover temporary file is read-only, which changes
  // nothing, or the user file is: it cannot be opened for reading and
  // writing (5) and an empty temporary file stays.
  const bool leftoverReadOnly = size % 3 == 2;
  const bool userFileReadOnly = size % 5 == 4;
  const std::string leftover = before.substr(0, 50);

  memory_run::Reset();
  memory_run::AddDirectory("data");
  memory_run::AddFile(path, before, userFileReadOnly);
  memory_run::AddFile(kTemporary, leftover, leftoverReadOnly);
  const memory_run::RunEnd repair = memory_run::Run(qlt::RunRecmend, {argument});
  const auto files = memory_run::Files();
  if (userFileReadOnly) {
    Require(repair.exitCode == 5, "a read-only user file: the failure stop, 5");
    Require(test_support::IsFailureLine(repair.standardOutput, 5),
            "a read-only user file: the failure line alone");
    Require(files.size() == 2 && files.at(path).bytes == before,
            "a read-only user file: unchanged");
    Require(files.at(kTemporary).bytes.empty() && !files.at(kTemporary).readOnly,
            "a read-only user file: the leftover replaced by an empty temporary file");
    return 0;
  }
  if (size < kRecordSize) {
    Require(repair.exitCode == 100, "no whole record: the failure stop, 100");
    Require(test_support::IsFailureLine(repair.standardOutput, 100),
            "no whole record: the failure line alone");
    Require(files.size() == 2 && files.at(path).bytes == before,
            "no whole record: the user file is unchanged");
    Require(files.at(kTemporary).bytes.empty() && !files.at(kTemporary).readOnly,
            "no whole record: an empty temporary file in the leftover's place");
    return 0;
  }
  std::string sound;
  std::string lines;
  for (std::size_t at = 0; at + kRecordSize <= size; at += kRecordSize) {
    if (before[at] == 25) {
      sound += before.substr(at, kRecordSize);
    } else {
      lines += "*** User Record Deleted ***\r\n";
    }
  }
  lines += "-*- RECMEND completed -*-\r\n";
  Require(repair.exitCode == 0, "the repair ends with 0");
  Require(repair.standardOutput == lines, "one line per dropped record, then the completion");
  Require(memory_run::OpenHandles() == 2, "the repair closes both files and keeps their holds");
  Require(files.size() == 1, "the temporary file is gone");
  Require(files.count(path) == 1 && files.at(path).bytes == sound,
          "the records whose first byte is 25, in order, at the user file's path");
  return 0;
}
