// RECMEND: the program, which is its entry.
#include "userfile/recmend/recmend.h"

int main(int argc, char** argv) { return qlt::RunRecmend(argc, argv); }
