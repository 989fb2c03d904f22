// What the door lock's end-to-end tests share: a scratch board (the test's
// sandbox, laid out as a sysop lays out a board: door, node directories, drop
// files and a node table), drop files written as a PCBoard 14.x host writes
// them, and runs of the built gatebar in it, one at a time or lined up to
// start at the same instant, to race them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/failure_line.h"
#include "tests/support/runner.h"
#include "tests/support/sandbox.h"

namespace gatebar_test {

using test_support::IsFailureLineAfter;

// The banner and a run's lines as standard output gets them.
extern const char kBanner[];
std::string Lines(const std::vector<std::string>& lines);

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
// NUL-filled name), 151 bytes, and Icy Board's 148 bytes, whose node is
// counted from 0: caller.node is then his node's number, and the file holds
// one less, at 112 and again as a 16-bit number at 147 and 148.
enum class DropLayout { k128, k144, k144NulFilled, k151, k148FromZero };
std::string DropFile(const Caller& caller, DropLayout layout);
// The lock file the door lock writes for a caller: name field, node, CR LF.
std::string LockLine(const Caller& caller);

// How a run of gatebar ended: its exit code (-1 when it did not exit: killed,
// or still running at its time limit) and what it wrote.
using Outcome = test_support::PlainResult;
using test_support::Environment;

class BoardTest : public ::testing::Test {
 protected:
  // A caller's drop file in his node's directory ("node3/PCBOARD.SYS").
  void PutCaller(const std::string& nodeDirectory, const Caller& caller) const;

  // gatebar with these arguments, in the board (or in `workingDirectory`), as
  // a door's batch file starts it: no terminal, at most 30 seconds.
  test_support::PlainRun Gatebar(const std::vector<std::string>& arguments,
                                 const std::string& workingDirectory = "") const;
  // Runs gatebar in the board with these arguments and waits for its end.
  Outcome Run(const std::vector<std::string>& arguments, const Environment& environment = {}) const;
  // Runs another program the same way (a script, by bash).
  Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const Environment& environment = {}) const;

  // The board.
  test_support::Sandbox board_;
};

// A door's turn held the way a run of gatebar on another machine holds it
// (its directory GATEBAR.TRN with the run's token), for as long as the object
// lives: by a run at work, which renews its token every 50 ms, or by one that
// has stopped, whose token stays as it is.
class TurnHold {
 public:
  explicit TurnHold(const std::string& door, bool working = true);
  ~TurnHold();
  TurnHold(const TurnHold&) = delete;
  TurnHold& operator=(const TurnHold&) = delete;

 private:
  std::string TokenPath() const;
  std::string turn_;
  std::atomic<int> renewals_{0};
  std::atomic<bool> stop_{false};
  std::thread renewing_;
};

}  // namespace gatebar_test
