// The command line as the tools see it: the command tail split into arguments
// at every byte from 0 to 32, with no quoting.
#pragma once

#include "common/counted_string.h"
#include "common/long_text.h"

// The number of arguments.
int ArgumentCount();

// Argument n (from 1), or the empty text when there are fewer than n.
Text255 ArgumentText(int n);

// Argument n as a file or directory name: the whole argument, up to the
// longest name the host takes (a longer one stays too long to name a file).
NameText ArgumentName(int n);
