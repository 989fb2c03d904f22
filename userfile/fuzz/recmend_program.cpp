// The repair's own entry, renamed so that a fuzz target can run the whole
// program once per input.
#define main RecmendMain
#include "userfile/recmend/recmend.cpp"  // NOLINT(bugprone-suspicious-include): the program itself
