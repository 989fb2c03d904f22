// The process as the host gives it: the command tail, standard output and
// standard error, the break request and the end of the process.
#pragma once

#include <cstdint>

namespace host {

// Makes a write to a pipe whose reader has gone fail with an error number, as
// any other write that cannot place its bytes, where the host would end the
// process by a signal (SIGPIPE) in the middle of whatever it was doing.
void IgnoreBrokenPipe();

// Gives each of standard input, output and error that the process was started
// without the null device in its place, as DOS always hands a program all
// three. Otherwise the first file a tool opens would take a missing one's
// number, and the failure line meant for standard output would land in it.
// Gives 0, or the error number when the null device could not be put there.
int KeepStandardHandlesOpen();

// The command tail: the program's arguments joined with single blanks, as DOS
// hands a program the rest of its command line. Writes at most `capacity`
// bytes and gives the whole tail's length, so that a caller can ask for the
// length first with a capacity of 0.
int CommandTail(int argc, char** argv, std::uint8_t* tail, int capacity);

// Whether standard output is a character device (a terminal, /dev/null).
bool StandardOutputIsCharacterDevice();
// Whether standard output is a terminal, which acts on control bytes.
bool StandardOutputIsTerminal();

// Hands bytes to standard output / standard error; gives 0 or an error number
// (101 when not every byte could be placed).
int WriteStandardOutput(const std::uint8_t* bytes, int count);
int WriteStandardError(const std::uint8_t* bytes, int count);

// Starts noting break requests (SIGINT). The request is only noted; the layer
// acts on it at its own points.
void WatchBreak();
bool BreakPending();

// Ends the process at once with the exit code; nothing is written out.
[[noreturn]] void EndProcess(int exitCode);

// What EndProcess throws, in a fuzzing build only, instead of ending the
// process: a fuzz target runs a whole program in its own process, once per
// input, and catches this to see how the run ended.
struct ProcessEnd {
  int exitCode;
};

}  // namespace host
