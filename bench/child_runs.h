// Starting a program as the benchmarks measure it: one process of its own,
// timed from its start to its end (wall time), with its peak resident memory
// and its exit code.
#pragma once

#include <string>
#include <vector>

struct ChildRun {
  double seconds = 0;
  long peakKib = 0;
  int exitCode = -1;
};

// As cron or a script would start it: a session of its own with no terminal,
// standard input and error on /dev/null, standard output into `output` (or
// /dev/null), in `directory`.
ChildRun RunWithoutTerminal(std::vector<std::string> words, const std::string& directory,
                            const std::string& output = "/dev/null");

// In a new pseudo-terminal of 80 by 25, its standard output on /dev/null and
// what it draws on the terminal read as fast as it comes and counted in
// `terminalBytes`; the cursor position query is answered as a terminal would.
ChildRun RunInTerminal(std::vector<std::string> words, const std::string& directory,
                       long* terminalBytes);
