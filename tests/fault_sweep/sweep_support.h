// What the cross-program failure tests share: the four built programs, a run
// of one as a user would start it (the screen tools in a pseudo-terminal with
// standard output in a file, the others without a terminal), the files of a
// directory tree as exact bytes, and the bytes of the files the programs read
// and write.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/runner.h"
#include "tests/support/sandbox.h"

namespace fault_sweep {

struct Program {
  const char* name;
  const char* path;
  bool screenConsole;  // QLBUILD and QLZERO draw on the screen
};

extern const Program kQlbuild;
extern const Program kQlzero;
extern const Program kRecmend;
extern const Program kGatebar;

// Every file and directory under a directory, by its path from there ("a/b"),
// a file as its bytes and a directory as kDirectory.
using Files = std::map<std::string, std::string>;
inline constexpr char kDirectory[] = "<directory>";

void LayOut(const std::string& directory, const Files& files);
// The files with every directory that holds one of them.
Files WithDirectories(Files files);
Files FilesUnder(const std::string& directory);

struct Outcome {
  bool exited = false;
  int exitCode = -1;
  // Everything the run wrote to standard output.
  std::string standardOutput;
  // What the user saw of the tool's own messages: standard output for the
  // standard output tools, the screen's rows (each with a line end) for the
  // screen tools.
  std::string shown;
  std::vector<std::string> rows;  // screen tools only
};

struct ProgramRun {
  const Program* program;
  std::vector<std::string> arguments;
  std::string workingDirectory;
  test_support::Environment environment;
  // Empty: a pipe (standard output tools) or a file outside the sandbox
  // (screen tools); otherwise this file, such as /dev/full.
  std::string standardOutputFile;
};

Outcome RunProgram(const ProgramRun& run);

// Whether `output` ends with "Runtime error NNN at XXXX:XXXX." and a line end
// for this error number; `location` gets the XXXX:XXXX.
bool EndsWithFailureLine(const std::string& output, int errorNumber, std::string* location);
inline constexpr std::size_t kFailureLineLength = 33;

// The bytes of the files.
std::string QuestionRecord(const std::string& text, std::uint8_t length);
// The record a compile stores for a source line: cut to 120, filled to 119.
std::string CompiledLine(const std::string& line);
// The byte behind a text of 119 characters means nothing: it reads as 0 here.
std::string MeaningfulBytes(std::string compiled);
// A 45-byte user record whose bytes all differ from their neighbours'.
std::string UserRecord(int index, std::uint8_t firstByte);
std::string ResetUserRecord(std::string record);
// A PCBOARD.SYS as a PCBoard 14.x host writes it: 128 bytes, binary fields
// with carriage returns and Ctrl-Z bytes in them, the user's name at
// positions 85 to 109 and the node byte at 112.
std::string DropFile(const std::string& userName, std::uint8_t node);
// The 25-character name field, filled out with blanks.
std::string NameField(const std::string& userName);
// The lock file's line for a holder.
std::string LockLine(const std::string& userName, std::uint8_t node);

std::string Lines(const std::vector<std::string>& lines);
int Count(const std::string& text, const std::string& part);

}  // namespace fault_sweep
