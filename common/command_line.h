// The command line as the tools see it: the command tail split into arguments
// at every byte from 0 to 32, with no quoting.
#pragma once

#include "common/counted_string.h"
#include "common/long_text.h"

namespace qlt {

// Takes the run's command tail from the host: the program's arguments, as DOS
// handed a program the rest of its command line. Called once, by the run's
// start.
void TakeCommandTail(int argc, char** argv);

// The number of arguments.
int ArgumentCount();

// Argument n (from 1), or the empty text when there are fewer than n.
Text255 ArgumentText(int n);

// Argument n as a file or directory name: the whole argument, up to the
// longest name the host takes (a longer one stays too long to name a file).
NameText ArgumentName(int n);

}  // namespace qlt
