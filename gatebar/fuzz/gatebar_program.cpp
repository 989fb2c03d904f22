// The door lock's own entry, renamed so that a fuzz target can run the whole
// program once per input.
#define main GatebarMain
#include "gatebar/main.cpp"  // NOLINT(bugprone-suspicious-include): the program itself
