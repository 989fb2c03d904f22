// QLZERO: the program, which is its entry.
#include "userfile/qlzero/qlzero.h"

int main(int argc, char** argv) { return qlt::RunQlzero(argc, argv); }
