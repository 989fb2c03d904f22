#include "gatebar/tests/board.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace gatebar_test {

const char kBanner[] = "GATEBAR 1.0 - one caller at a time in a PCBoard 14.x door";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

namespace {

// The longest a run may take; one still running then is killed and fails.
constexpr int kRunLimitMilliseconds = 30000;

void PutText(std::string& record, std::size_t offset, const std::string& text, std::size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  record.replace(offset, width, field);
}

void PutWord(std::string& record, std::size_t offset, std::uint16_t value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>(value >> 8);
}

}  // namespace

std::string NameField(const std::string& name) {
  std::string field = name.substr(0, 25);
  field.resize(25, ' ');
  return field;
}

std::string DropFile(const Caller& caller) {
  std::string record(128, ' ');
  PutText(record, 0, "-1 0 0-1 -1YA",
          13);                      // display, printer, bell, alarm, sysop, errcorr, graphics, chat
  PutText(record, 13, "38400", 5);  // port speed
  PutText(record, 18, "14400", 5);  // connect speed
  PutWord(record, 23, caller.recordNumber);
  PutText(record, 25, caller.name.substr(0, caller.name.find(' ')), 15);  // first name
  PutText(record, 40, "SECRET", 12);
  PutWord(record, 52, 13 * 60 + 26);  // logged on at 13:26, as minutes after midnight
  PutWord(record, 54, 13);            // minutes used today
  PutText(record, 56, "13:26", 5);
  PutWord(record, 61, 90);    // minutes allowed
  PutWord(record, 63, 1024);  // kilobytes allowed
  record[65] = static_cast<char>(caller.conference);
  for (int i = 0; i < 5; ++i) record[66 + i] = static_cast<char>(caller.joined[i]);
  for (int i = 0; i < 5; ++i) record[71 + i] = static_cast<char>(caller.scanned[i]);
  PutWord(record, 76, 0);  // conference add time
  PutWord(record, 78, 0);  // upload credit minutes
  PutText(record, 80, "", 4);
  PutText(record, 84, caller.name, 25);
  PutWord(record, 109, caller.minutesLeft);
  record[111] = static_cast<char>(caller.node);
  PutText(record, 112, "04:00", 5);                    // event time
  PutText(record, 117, " 0 0", 4);                     // event active, slide event
  record.replace(121, 4, std::string("\0\0\0\0", 4));  // memorized message number
  record[125] = '1';                                   // com port
  record[126] = ' ';
  record[127] = 'N';
  return record;
}

std::string DropFile(const Caller& caller, DropLayout layout) {
  Caller counted = caller;
  if (layout != DropLayout::k128) {
    counted.recordNumber = 13 + 26 * 256;  // bytes 13 and 26 before the name
    counted.joined[1] = 13;
    counted.scanned[1] = 26;
  }
  std::string record = DropFile(counted);
  if (layout == DropLayout::k144NulFilled) {
    const std::size_t length = std::min<std::size_t>(caller.name.size(), 25);
    record.replace(84 + length, 25 - length, std::string(25 - length, '\0'));
  }
  if (layout == DropLayout::k148FromZero) {
    // Icy Board: its own event fields, then the extended record of PCBoard
    // 15 (ANSI, country and code page, yes and no keys, the conference as a
    // 16-bit number) and the node counted from 0, once as a byte and again
    // as a 16-bit number.
    const std::uint16_t node = static_cast<std::uint16_t>(caller.node - 1);
    record[111] = static_cast<char>(node);
    PutText(record, 112, "00:00 0  ", 9);
    record.replace(125, 3, std::string("\1\0\0", 3));
    record.resize(148, '\0');
    record[128] = 1;          // ANSI
    PutWord(record, 129, 1);  // country code
    PutWord(record, 131, 1);  // code page
    record[133] = 'Y';
    record[134] = 'N';
    PutWord(record, 142, caller.conference);
    PutWord(record, 146, node);
    return record;
  }
  record.resize(layout == DropLayout::k128 ? 128 : layout == DropLayout::k151 ? 151 : 144, '\0');
  return record;
}

std::string LockLine(const Caller& caller) {
  return NameField(caller.name) + static_cast<char>(caller.node) + "\r\n";
}

void BoardTest::PutCaller(const std::string& nodeDirectory, const Caller& caller) const {
  board_.Write(nodeDirectory + "/PCBOARD.SYS", DropFile(caller));
}

test_support::PlainRun BoardTest::Gatebar(const std::vector<std::string>& arguments,
                                          const std::string& workingDirectory) const {
  test_support::PlainRun run;
  run.program = GATEBAR_PATH;
  run.arguments = arguments;
  run.workingDirectory = workingDirectory.empty() ? board_.Path() : workingDirectory;
  run.timeoutMs = kRunLimitMilliseconds;
  return run;
}

Outcome BoardTest::Run(const std::vector<std::string>& arguments,
                       const Environment& environment) const {
  return RunProgram(GATEBAR_PATH, arguments, environment);
}

Outcome BoardTest::RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                              const Environment& environment) const {
  test_support::PlainRun run = Gatebar(arguments);
  run.program = program;
  run.environment = environment;
  const Outcome outcome = test_support::RunWithoutTerminal(run);
  EXPECT_FALSE(outcome.timedOut) << program << " still running after " << kRunLimitMilliseconds
                                 << " ms";
  return outcome;
}

TurnHold::TurnHold(const std::string& door, bool working) : turn_(door + "/GATEBAR.TRN") {
  EXPECT_EQ(mkdir(turn_.c_str(), 0777), 0) << turn_;
  std::FILE* token = std::fopen(TokenPath().c_str(), "wb");
  EXPECT_NE(token, nullptr) << TokenPath();
  if (token != nullptr) std::fclose(token);
  if (!working) return;
  // A run at work puts a new token in place of its own before each step.
  renewing_ = std::thread([this] {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string from = TokenPath();
      ++renewals_;
      std::rename(from.c_str(), TokenPath().c_str());
    }
  });
}

TurnHold::~TurnHold() {
  stop_ = true;
  if (renewing_.joinable()) renewing_.join();
  std::remove(TokenPath().c_str());
  rmdir(turn_.c_str());
}

std::string TurnHold::TokenPath() const {
  return turn_ + "/TOKEN-" + std::to_string(renewals_) + "-A.RUN.ON.ANOTHER.MACHINE";
}

}  // namespace gatebar_test
