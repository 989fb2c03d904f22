#include "gatebar/tests/board.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/support/runner.h"

namespace gatebar_test {

const char kBanner[] = "GATEBAR 1.0 - one caller at a time in a PCBoard 14.x door";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

::testing::AssertionResult FailedAfter(const std::string& output, const std::string& before,
                                       int errorNumber) {
  char number[4];
  std::snprintf(number, sizeof number, "%03d", errorNumber);
  const std::regex line(std::string("Runtime error ") + number +
                        " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  if (output.compare(0, before.size(), before) == 0 &&
      std::regex_match(output.substr(before.size()), line)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "output was:\n" << output;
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

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where a run's standard output and standard error go.
struct OutputFiles {
  std::string output;
  std::string errorOutput;
};

// In a child: standard output and error to their files, the test seam as the
// test sets it, then the program.
[[noreturn]] void Become(const std::string& program, const std::string& directory,
                         const OutputFiles& files, const std::vector<std::string>& arguments,
                         const Environment& environment) {
  int out = open(files.output.c_str(), O_WRONLY | O_TRUNC);
  int err = open(files.errorOutput.c_str(), O_WRONLY | O_TRUNC);
  if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
      chdir(directory.c_str()) != 0) {
    _exit(120);
  }
  unsetenv("QLT_FAULT");
  unsetenv("QLT_FAULT_LOG");
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  std::vector<std::string> words = test_support::CommandWords(program, arguments);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(121);
}

std::string NewFile() {
  char name[] = "/tmp/gatebar-out-XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  return name;
}

OutputFiles NewOutputFiles() { return OutputFiles{NewFile(), NewFile()}; }

// What the run wrote; the files go.
void Collect(const OutputFiles& files, Outcome& outcome) {
  outcome.output = ReadWhole(files.output);
  outcome.errorOutput = ReadWhole(files.errorOutput);
  unlink(files.output.c_str());
  unlink(files.errorOutput.c_str());
}

// Waits for the child, killing it past the limit.
int WaitFor(pid_t pid, struct timespec started) {
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed = (now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1000000;
    if (elapsed > kRunLimitMilliseconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "gatebar still running after " << kRunLimitMilliseconds << " ms";
      return -1;
    }
    usleep(1000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct timespec Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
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
  record.resize(layout == DropLayout::k128 ? 128 : layout == DropLayout::k151 ? 151 : 144, '\0');
  return record;
}

std::string LockLine(const Caller& caller) {
  return NameField(caller.name) + static_cast<char>(caller.node) + "\r\n";
}

void BoardTest::SetUp() {
  char pattern[] = "/tmp/gatebar-board-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  board_ = pattern;
}

void BoardTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(board_, ignored);
}

void BoardTest::Write(const std::string& name, const std::string& bytes) const {
  std::filesystem::create_directories(std::filesystem::path(PathOf(name)).parent_path());
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << name;
}

std::string BoardTest::Read(const std::string& name) const {
  EXPECT_TRUE(Exists(name)) << name;
  return ReadWhole(PathOf(name));
}

bool BoardTest::Exists(const std::string& name) const {
  struct stat info;
  return lstat(PathOf(name).c_str(), &info) == 0;
}

void BoardTest::MakeDirectory(const std::string& name) const {
  std::filesystem::create_directories(PathOf(name));
}

void BoardTest::Remove(const std::string& name) const { std::filesystem::remove(PathOf(name)); }

void BoardTest::SetMode(const std::string& name, mode_t mode) const {
  ASSERT_EQ(chmod(PathOf(name).c_str(), mode), 0) << name;
}

mode_t BoardTest::Mode(const std::string& name) const {
  struct stat info;
  EXPECT_EQ(stat(PathOf(name).c_str(), &info), 0) << name;
  return info.st_mode & 07777;
}

void BoardTest::PutCaller(const std::string& nodeDirectory, const Caller& caller) const {
  Write(nodeDirectory + "/PCBOARD.SYS", DropFile(caller));
}

Outcome BoardTest::Run(const std::vector<std::string>& arguments,
                       const Environment& environment) const {
  return RunProgram(GATEBAR_PATH, arguments, environment);
}

Outcome BoardTest::RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                              const Environment& environment) const {
  const OutputFiles files = NewOutputFiles();
  const struct timespec started = Now();
  pid_t pid = fork();
  if (pid == 0) Become(program, board_, files, arguments, environment);
  Outcome outcome;
  outcome.exitCode = WaitFor(pid, started);
  Collect(files, outcome);
  return outcome;
}

StartingLine::StartingLine(std::string workingDirectory)
    : workingDirectory_(std::move(workingDirectory)) {
  if (pipe(gate_) != 0) ADD_FAILURE() << "no pipe";
}

StartingLine::~StartingLine() {
  if (gate_[1] >= 0) Go();
  if (!children_.empty()) Finish();
}

void StartingLine::Add(const std::vector<std::string>& arguments,
                       const std::string& workingDirectory) {
  const OutputFiles files = NewOutputFiles();
  pid_t pid = fork();
  if (pid == 0) {
    // Wait at the line: the read ends when the test closes the gate.
    close(gate_[1]);
    char byte;
    while (read(gate_[0], &byte, 1) < 0) {
    }
    close(gate_[0]);
    Become(GATEBAR_PATH, workingDirectory.empty() ? workingDirectory_ : workingDirectory, files,
           arguments, {});
  }
  children_.push_back(pid);
  outputs_.push_back(files.output);
  errorOutputs_.push_back(files.errorOutput);
}

void StartingLine::Go() {
  close(gate_[0]);
  close(gate_[1]);
  gate_[0] = gate_[1] = -1;
}

void StartingLine::Signal(std::size_t run, int signal) const { kill(children_[run], signal); }

std::vector<Outcome> StartingLine::Finish() {
  std::vector<Outcome> outcomes;
  const struct timespec started = Now();
  for (std::size_t i = 0; i < children_.size(); ++i) {
    Outcome outcome;
    outcome.exitCode = WaitFor(children_[i], started);
    Collect(OutputFiles{outputs_[i], errorOutputs_[i]}, outcome);
    outcomes.push_back(outcome);
  }
  children_.clear();
  outputs_.clear();
  errorOutputs_.clear();
  return outcomes;
}

TurnHold::TurnHold(const std::string& door)
    : fd_(open((door + "/GATEBAR.TRN").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
  EXPECT_GE(fd_, 0) << door;
  EXPECT_EQ(flock(fd_, LOCK_EX), 0) << door;
}

TurnHold::~TurnHold() { close(fd_); }

}  // namespace gatebar_test
