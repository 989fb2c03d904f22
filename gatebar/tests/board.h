// What the door lock's end-to-end tests share: a scratch board (a directory
// with door, node directories, drop files and a node table, as a sysop lays
// them out), drop files written as a PCBoard 14.x host writes them, and runs
// of the built gatebar with everything it wrote and its exit code. Runs can be
// lined up and let go at the same instant, to race them.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gatebar_test {

// The banner and a run's lines as standard output gets them.
extern const char kBanner[];
std::string Lines(const std::vector<std::string>& lines);

// Whether `output` is `before` followed by the failure line of `errorNumber`
// ("Runtime error NNN at XXXX:XXXX." and a line end).
::testing::AssertionResult FailedAfter(const std::string& output, const std::string& before,
                                       int errorNumber);

// The caller on a node, as the host's drop file records him.
struct Caller {
  std::string name;  // the name field is this, filled with blanks to 25
  std::uint8_t node = 1;
  std::uint16_t recordNumber = 1;
  std::uint16_t minutesLeft = 60;
  std::uint8_t conference = 0;
  std::uint8_t joined[5] = {1, 0, 0, 0, 0};
  std::uint8_t scanned[5] = {1, 0, 0, 0, 0};
};

// The 25 characters of the name field.
std::string NameField(const std::string& name);
// PCBOARD.SYS as a PCBoard 14.x host writes it: a 128-byte record, binary
// fields (record number, logon minute, minutes used and left, conference and
// its bitmaps) among the text ones. The name is at positions 85 to 109 and
// the node byte at 112.
std::string DropFile(const Caller& caller);
// The other layouts of PCBOARD.SYS that today's hosts write: 144 bytes, the
// same fields, binary counters of 13 and 26 before the name (blank- or
// NUL-filled name), and 151 bytes.
enum class DropLayout { k128, k144, k144NulFilled, k151 };
std::string DropFile(const Caller& caller, DropLayout layout);
// The lock file the door lock writes for a caller: name field, node, CR LF.
std::string LockLine(const Caller& caller);

struct Outcome {
  int exitCode = -1;  // -1: killed, or still running at the time limit
  std::string output;
  std::string errorOutput;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string PathOf(const std::string& name) const { return board_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  void MakeDirectory(const std::string& name) const;
  void Remove(const std::string& name) const;
  void SetMode(const std::string& name, mode_t mode) const;
  // The permission bits of a name of the board.
  mode_t Mode(const std::string& name) const;

  // A caller's drop file in his node's directory ("node3/PCBOARD.SYS").
  void PutCaller(const std::string& nodeDirectory, const Caller& caller) const;

  // Runs gatebar in the board with these arguments and waits for its end.
  Outcome Run(const std::vector<std::string>& arguments, const Environment& environment = {}) const;
  // Runs another program the same way (a script, by bash).
  Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const Environment& environment = {}) const;

  const std::string& Board() const { return board_; }

 private:
  std::string board_;
};

// Runs lined up to start at the same instant: each is started and waits at
// the line until Go(), which lets them all run at once; Finish() waits for
// every one and gives their outcomes in the order they were added.
class StartingLine {
 public:
  explicit StartingLine(std::string workingDirectory);
  ~StartingLine();
  // A run with these arguments, in the line's directory or in `workingDirectory`.
  void Add(const std::vector<std::string>& arguments, const std::string& workingDirectory = "");
  void Go();
  // Sends a signal to the n-th run (from 0), as the break key would.
  void Signal(std::size_t run, int signal) const;
  std::vector<Outcome> Finish();

 private:
  std::string workingDirectory_;
  int gate_[2];
  std::vector<pid_t> children_;
  std::vector<std::string> outputs_;
  std::vector<std::string> errorOutputs_;
};

// A hold on a door's turn the way a run of gatebar takes it (the lock on the
// door's GATEBAR.TRN), for as long as the object lives.
class TurnHold {
 public:
  explicit TurnHold(const std::string& door);
  ~TurnHold();

 private:
  int fd_;
};

}  // namespace gatebar_test
