// The reset's own entry, renamed so that a fuzz target can run the whole
// program once per input.
#define main QlzeroMain
#include "userfile/qlzero/qlzero.cpp"  // NOLINT(bugprone-suspicious-include): the program itself
