// The question compiler's own entry, renamed so that a fuzz target can run the
// whole program once per input.
#define main QlbuildMain
#include "qlbuild/main.cpp"  // NOLINT(bugprone-suspicious-include): the program itself
