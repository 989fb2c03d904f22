// QLBUILD: the program, which is its entry.
#include "qlbuild/qlbuild.h"

int main(int argc, char** argv) { return qlt::RunQlbuild(argc, argv); }
