// What the cross-program failure tests share: the four built programs, the
// files a run leaves, and the bytes of the files the programs read and write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/runner.h"
#include "tests/support/sandbox.h"

namespace fault_sweep {

using test_support::Files;
using test_support::kDirectory;
using test_support::Program;
using test_support::WithDirectories;

extern const Program kQlbuild;
extern const Program kQlzero;
extern const Program kRecmend;
extern const Program kGatebar;

// What a run left in the sandbox: everything in it but a door's turn file,
// which the first run on a door makes, always empty, and leaves for the next.
Files Left(const test_support::Sandbox& box);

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
