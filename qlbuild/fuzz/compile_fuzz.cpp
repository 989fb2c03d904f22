// The question source through compiling: the fuzzed bytes are a source file,
// compiled by CREATE into a new file, then again by APPEND onto that file with
// a trailing piece behind its last whole record. Every line gives exactly one
// record, in order; each record has length 119, or 120 for a line of 120
// characters or more, and holds the line's first characters, filled out with
// blanks; APPEND writes over the trailing piece and keeps what was before it;
// the source is only read, and both files are closed.
#include <cstdint>
#include <string>

#include "qlbuild/fuzz/question_lines.h"
#include "qlbuild/qlbuild.h"
#include "tests/support/memory_run.h"

namespace {

using memory_run::Require;

// The records a compile of `lines` must write.
void RequireRecords(const std::string& records, const std::vector<std::string>& lines) {
  Require(records.size() == lines.size() * kRecordSize, "one record for every line");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string record = records.substr(i * kRecordSize, kRecordSize);
    const std::string& line = lines[i];
    const std::size_t kept = std::min<std::size_t>(line.size(), 120);
    const std::size_t length = static_cast<std::uint8_t>(record[0]);
    Require(length == (line.size() >= 120 ? 120u : 119u), "length 119, or 120 for a long line");
    Require(record.compare(1, kept, line, 0, kept) == 0, "the line's first characters");
    Require(record.find_first_not_of(' ', 1 + kept) >= 1 + length, "filled out with blanks");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = SourceLines(source);

  memory_run::Reset();
  memory_run::AddFile("SRC.TXT", source, true);
  const memory_run::RunEnd create =
      memory_run::Run(qlt::RunQlbuild, {"create", "Q.DAT", "SRC.TXT"});
  Require(create.exitCode == 0, "CREATE ends with 0");
  Require(create.standardOutput.empty(), "CREATE writes nothing to standard output");
  Require(memory_run::OpenHandles() == 0, "CREATE closes both files");
  const std::string compiled = memory_run::Files().at("Q.DAT").bytes;
  RequireRecords(compiled, lines);

  // APPEND onto the compiled file with a trailing piece of up to 120 bytes.
  const std::string piece = source.substr(0, size % kRecordSize);
  memory_run::AddFile("Q.DAT", compiled + piece);
  const memory_run::RunEnd append =
      memory_run::Run(qlt::RunQlbuild, {"APPEND", "Q.DAT", "SRC.TXT"});
  Require(append.exitCode == 0, "APPEND ends with 0");
  Require(append.standardOutput.empty(), "APPEND writes nothing to standard output");
  Require(memory_run::OpenHandles() == 0, "APPEND closes both files");
  const std::string appended = memory_run::Files().at("Q.DAT").bytes;
  Require(appended.compare(0, compiled.size(), compiled) == 0, "APPEND keeps the old records");
  RequireRecords(appended.substr(compiled.size()), lines);

  Require(memory_run::Files().size() == 2, "no file but the two");
  Require(memory_run::Files().at("SRC.TXT").bytes == source, "the source is only read");
  return 0;
}
