#include "tests/fault_sweep/sweep_support.h"

#include <filesystem>
#include <system_error>

namespace fault_sweep {

const Program kQlbuild{"QLBUILD", QLBUILD_PATH, true};
const Program kQlzero{"QLZERO", QLZERO_PATH, true};
const Program kRecmend{"RECMEND", RECMEND_PATH, false};
const Program kGatebar{"GATEBAR", GATEBAR_PATH, false};

Files Left(const test_support::Sandbox& box) { return box.Contents(); }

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
    record[static_cast<std::size_t>(offset)] =
        static_cast<char>(1 + (index * 53 + offset * 5) % 250);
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
