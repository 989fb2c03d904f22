#include "tests/fault_sweep/sweep_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace fault_sweep {

const Program kQlbuild{"QLBUILD", QLBUILD_PATH, true};
const Program kQlzero{"QLZERO", QLZERO_PATH, true};
const Program kRecmend{"RECMEND", RECMEND_PATH, false};
const Program kGatebar{"GATEBAR", GATEBAR_PATH, false};

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void LayOut(const std::string& directory, const Files& files) {
  for (const auto& [name, bytes] : files) {
    const fs::path path = fs::path(directory) / name;
    if (bytes == kDirectory) {
      fs::create_directories(path);
      continue;
    }
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
  }
}

Files WithDirectories(Files files) {
  Files directories;
  for (const auto& [name, bytes] : files) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      directories[name.substr(0, slash)] = kDirectory;
    }
  }
  files.merge(directories);
  return files;
}

Files FilesUnder(const std::string& directory) {
  Files files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(directory, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    // By name: a link is listed where it stands, not where it leads.
    const std::string name = it->path().lexically_relative(directory).string();
    // A door's turn file: made by the first run on the door, always empty,
    // and left for the next one; what the runs leave is the rest.
    if (it->path().filename() == "GATEBAR.TRN" && it->is_regular_file() && it->file_size() == 0) {
      continue;
    }
    files[name] = it->is_directory() ? std::string(kDirectory) : ReadWhole(it->path().string());
  }
  if (error) ADD_FAILURE() << "cannot list " << directory << ": " << error.message();
  return files;
}

Outcome RunProgram(const ProgramRun& run) {
  Outcome outcome;
  if (run.program->screenConsole) {
    test_support::Sandbox outside;
    test_support::TerminalRun terminal;
    terminal.program = run.program->path;
    terminal.arguments = run.arguments;
    terminal.workingDirectory = run.workingDirectory;
    terminal.environment = run.environment;
    terminal.standardOutputFile =
        run.standardOutputFile.empty() ? outside.PathOf("standard-output") : run.standardOutputFile;
    const test_support::TerminalResult result = test_support::RunInTerminal(terminal);
    outcome.exited = result.exited;
    outcome.exitCode = result.exitCode;
    if (run.standardOutputFile.empty()) {
      outcome.standardOutput = ReadWhole(terminal.standardOutputFile);
    }
    outcome.rows = result.rows;
    for (const std::string& row : result.rows) outcome.shown += row + "\r\n";
    return outcome;
  }
  test_support::PlainRun plain;
  plain.program = run.program->path;
  plain.arguments = run.arguments;
  plain.workingDirectory = run.workingDirectory;
  plain.environment = run.environment;
  plain.standardOutputFile = run.standardOutputFile;
  const test_support::PlainResult result = test_support::RunWithoutTerminal(plain);
  outcome.exited = result.exited;
  outcome.exitCode = result.exitCode;
  outcome.standardOutput = result.standardOutput;
  outcome.shown = result.standardOutput;
  return outcome;
}

bool EndsWithFailureLine(const std::string& output, int errorNumber, std::string* location) {
  if (output.size() < kFailureLineLength) return false;
  char number[8];
  std::snprintf(number, sizeof number, "%03d", errorNumber);
  const std::regex line(std::string("Runtime error ") + number +
                        " at ([0-9A-F]{4}:[0-9A-F]{4})\\.\r\n");
  std::smatch match;
  const std::string last = output.substr(output.size() - kFailureLineLength);
  if (!std::regex_match(last, match, line)) return false;
  if (location != nullptr) *location = match[1].str();
  return true;
}

std::string QuestionRecord(const std::string& text, std::uint8_t length) {
  std::string record(1, static_cast<char>(length));
  record += text.substr(0, 120);
  record.resize(121, '\0');
  return record;
}

std::string CompiledLine(const std::string& line) {
  std::string text = line.substr(0, 120);
  if (text.size() < 119) text.resize(119, ' ');
  return QuestionRecord(text, static_cast<std::uint8_t>(text.size()));
}

std::string MeaningfulBytes(std::string compiled) {
  for (std::size_t at = 0; at + 121 <= compiled.size(); at += 121) {
    if (static_cast<std::uint8_t>(compiled[at]) == 119) compiled[at + 120] = '\0';
  }
  return compiled;
}

std::string UserRecord(int index, std::uint8_t firstByte) {
  std::string record(45, '\0');
  record[0] = static_cast<char>(firstByte);
  for (int offset = 1; offset < 45; ++offset) {
    record[static_cast<std::size_t>(offset)] = static_cast<char>(1 + (index * 53 + offset * 5) % 250);
  }
  return record;
}

std::string ResetUserRecord(std::string record) {
  for (std::size_t offset : {26, 27, 41, 42, 43, 44}) record[offset] = '\0';
  return record;
}

std::string NameField(const std::string& userName) {
  std::string field = userName.substr(0, 25);
  field.resize(25, ' ');
  return field;
}

std::string DropFile(const std::string& userName, std::uint8_t node) {
  std::string drop(128, ' ');
  // The user's record number 13, 13 minutes left, conference bitmaps with
  // carriage returns and Ctrl-Z bytes: all before the name.
  drop[23] = 13;
  drop[24] = 0;
  for (std::size_t at = 66; at <= 75; ++at) drop[at] = (at % 2 == 0) ? 13 : 26;
  drop.replace(84, 25, NameField(userName));
  drop[109] = 13;
  drop[110] = 0;
  drop[111] = static_cast<char>(node);
  return drop;
}

std::string LockLine(const std::string& userName, std::uint8_t node) {
  return NameField(userName) + std::string(1, static_cast<char>(node)) + "\r\n";
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace fault_sweep
