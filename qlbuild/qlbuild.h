// QLBUILD as a library: the whole program behind one entry, which the program's
// main, the fuzz targets and the benchmarks call.
#pragma once

namespace qlt {

// Runs QLBUILD with the program's arguments (argv[0] its name) from start to end
// and gives its exit code.
int RunQlbuild(int argc, char** argv);

}  // namespace qlt
