// Runs a built program as a user would, for end-to-end tests. Every run
// starts the same way, in one place of the runner: the program with its
// arguments, in its working directory, with the test's environment less the
// test seam's variables plus the run's own.
//
// RunInTerminal starts it in a new pseudo-terminal (its controlling terminal)
// and renders everything it writes there with a terminal emulator; the
// emulator's answers (such as the cursor position report) go back to it as a
// real terminal's would. RunWithoutTerminal starts it in a session of its own
// with no controlling terminal, as cron or CI would, its output captured.
// RunProgram runs one of the suite's programs as its user starts it. HeldRun
// starts one traced and holds it at the entry of one of its system calls.
//
//   test_support::TerminalRun run;
//   run.program = kProbePath;
//   run.arguments = {"script.txt"};
//   run.workingDirectory = sandbox.Path();
//   run.typeAfterText = "Working";   // then press Ctrl-C
//   run.typed = "\x03";
//   const test_support::TerminalResult result = test_support::RunInTerminal(run);
//   EXPECT_EQ(result.exitCode, 255);
//   EXPECT_EQ(result.rows[0], "Working^C") << result.Screen();
//   EXPECT_EQ(result.cursorRow, 2);
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

using Environment = std::vector<std::pair<std::string, std::string>>;

struct TerminalRun {
  std::string program;
  std::vector<std::string> arguments;
  // Empty: the test's own.
  std::string workingDirectory;
  int columns = 80;
  int rows = 25;
  // What the terminal showed before the program started (a shell's prompt,
  // say): fed to the emulator only.
  std::string priorOutput;
  // Empty: standard output stays on the terminal. Otherwise it goes to this
  // file, created or emptied; standard error stays on the terminal.
  std::string standardOutputFile;
  // Added to (or replacing in) the test's own environment.
  Environment environment;
  // Once `typeAfterText` shows on the screen, `typed` is sent as typed keys,
  // once (for example "\x03", Ctrl-C).
  std::string typeAfterText;
  std::string typed;
  // False: a terminal that never answers a query.
  bool answerQueries = true;
  // A program still running after this long is killed and the run fails.
  int timeoutMs = 10000;
};

// How a run ended: killed at its time limit, by exit (with exitCode) or by a
// signal (its number in `signal`). A run killed at its limit (timedOut) has
// SIGKILL as its signal, or no end at all when it did not end even then: it
// is blocked in a request that a stuck FUSE server took and never answers,
// and ends only once that server goes.
struct ProcessEnd {
  bool timedOut = false;
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
};

struct TerminalResult : ProcessEnd {
  // The screen at the end, one string a row (rows[0] is row 1), as UTF-8,
  // with the trailing blanks of each row cut.
  std::vector<std::string> rows;
  // The cursor at the end, from 1.
  int cursorColumn = 0;
  int cursorRow = 0;
  // Every byte the program wrote to the terminal, in order.
  std::string received;
  // How often the terminal beeped.
  int bells = 0;
  // Every window or icon title the program set, in order.
  std::vector<std::string> titles;
  bool typedSent = false;
  // The terminal's echo mode after the program ended.
  bool echoAtEnd = false;
  // Typed keys that the program left unread in the terminal's input.
  std::string unreadInput;

  // The rows joined with line feeds, for a failing test's message.
  std::string Screen() const;
};

TerminalResult RunInTerminal(const TerminalRun& run);

struct PlainRun {
  std::string program;
  std::vector<std::string> arguments;
  std::string workingDirectory;
  Environment environment;
  // Given to the program as standard input.
  std::string standardInput;
  // Empty: standard output is captured through a pipe. Otherwise it goes to
  // this file (for example /dev/full), created or emptied.
  std::string standardOutputFile;
  // With the pipe, a reader that goes away: kReaderStays, it reads to the end;
  // 0, its end is closed before the program starts; n > 0, it takes the first
  // n bytes the program writes (then all of standardOutput) and closes. The
  // pipe takes no byte beyond those n before that, so the program's next
  // write meets the closed pipe, however soon it comes. The n bytes must be
  // what the program's first writes hand over, or the run waits out its time.
  static constexpr int kReaderStays = -1;
  int readerLeavesAfter = kReaderStays;
  // Empty: standard error is captured through a pipe. Otherwise it goes to
  // this file, appended to (a server's log).
  std::string standardErrorFile;
  // A server the test starts: it gets SIGTERM should the test process (the
  // thread that started it) end before it, so that it never outlives a test
  // that was killed.
  bool endsWithTest = false;
  int timeoutMs = 10000;
};

struct PlainResult : ProcessEnd {
  std::string standardOutput;
  std::string standardError;
};

PlainResult RunWithoutTerminal(const PlainRun& run);

// RunWithoutTerminal in two steps, so that several runs can go at once: the
// run starts at once, and FinishRun feeds its input, collects its output and
// waits for its end (or kills it at its time limit, counted from the start).
// A run whose output is large gets it through a file (standardOutputFile):
// a pipe would hold it up until FinishRun drains it.
struct StartedRun {
  int pid = -1;
  int toChild = -1;
  int fromChild[2] = {-1, -1};
  // A reader that leaves after the first bytes: standard output's read end,
  // the pipe's capacity, and how many bytes it takes before it leaves.
  int leaving = -1;
  int capacity = 0;
  int readerLeavesAfter = -1;
  std::string standardInput;
  std::chrono::steady_clock::time_point deadline;
  // A run that was traced may end, and be waited for, before FinishRun: how.
  bool ended = false;
  int endStatus = 0;
};

StartedRun StartWithoutTerminal(const PlainRun& run);
PlainResult FinishRun(StartedRun& started);
// Whether the run has ended, or ends within this many milliseconds. It is not
// waited for, so FinishRun still gives its result; what it writes meanwhile
// must fit in its pipes (a few kilobytes).
bool EndsWithin(const StartedRun& started, int milliseconds);

// A run without a terminal held at the entry of one of its system calls, to
// see what another run does meanwhile: it starts at once, traced, and goes as
// far as the entry of its `call`-th system call (1 is the first after the
// program began, not counting the execve that began it), where it waits, the
// call not yet made, until Release(). From there it runs untraced. A run that
// ends before that call is not held. Everything is done from the thread that
// made the object, which is its tracer.
//
//   test_support::HeldRun second(run, 37);
//   const test_support::PlainResult first = test_support::RunWithoutTerminal(other);
//   second.Release();
//   const test_support::PlainResult late = second.Finish();
class HeldRun {
 public:
  HeldRun(const PlainRun& run, int call);
  ~HeldRun();
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Whether it is waiting at the call (false: it ended before the call, or
  // has been released).
  bool Held() const { return held_; }
  // Lets it go on; nothing when it is not held.
  void Release();
  // Releases it, and waits for its end.
  PlainResult Finish();

 private:
  StartedRun started_;
  bool held_ = false;
};

// Runs without a terminal lined up to start at the same instant: each is
// started at once and waits, before its program begins, until Go() lets all
// of them begin; Finish() waits for every one and gives their results in the
// order they were added.
class StartingLine {
 public:
  StartingLine();
  ~StartingLine();
  StartingLine(const StartingLine&) = delete;
  StartingLine& operator=(const StartingLine&) = delete;

  void Add(const PlainRun& run);
  void Go();
  // Sends a signal to the n-th run (from 0), as the break key would.
  void Signal(std::size_t run, int signal) const;
  std::vector<PlainResult> Finish();

 private:
  int gate_[2] = {-1, -1};
  std::vector<StartedRun> runs_;
};

// A program of the suite, and how its user meets it: a screen tool (QLBUILD,
// QLZERO) draws on the terminal, the others write standard output.
struct Program {
  const char* name;
  const char* path;
  bool screenConsole;
};

struct ProgramRun {
  const Program* program = nullptr;
  std::vector<std::string> arguments;
  std::string workingDirectory;
  Environment environment;
  // Empty: a pipe (standard output tools) or a file of its own (screen
  // tools); otherwise this file, such as /dev/full.
  std::string standardOutputFile;
  // A screen tool as from cron: no terminal, its rows on standard error.
  bool withoutTerminal = false;
  int timeoutMs = 60000;
};

struct ProgramResult : ProcessEnd {
  // Everything the run wrote to standard output (none when it went to a
  // file the run named).
  std::string standardOutput;
  // What the user saw of the tool's own messages: the terminal's rows, each
  // with CR LF, for a screen tool in a terminal; standard error for one
  // without a terminal; standard output for the others.
  std::string shown;
  // The terminal's rows (a screen tool in a terminal).
  std::vector<std::string> rows;
};

// The program run as its user starts it: a screen tool in an 80 by 25
// pseudo-terminal with standard output redirected to a file, the others (and
// a screen tool `withoutTerminal`) with no terminal.
ProgramResult RunProgram(const ProgramRun& run);

}  // namespace test_support
