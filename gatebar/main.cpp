// GATEBAR: the program, which is its entry.
#include "gatebar/gatebar.h"

int main(int argc, char** argv) { return qlt::RunGatebar(argc, argv); }
