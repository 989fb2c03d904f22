// Whole runs of a program on the host in memory, for the fuzz targets: one
// host, emptied before each input, the program's entry run to its end, and the
// assertions a target makes of what it left (the failure line by
// failure_line.h, as every test matches it).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/host/memory/memory_host.h"

namespace memory_run {

using File = qlt::MemoryHost::File;

// The host, installed whole for every run of the process.
qlt::MemoryHost& Host();

// Empties the host's disk (the top directory stays) and what it captured.
void Reset();
void AddDirectory(const std::string& path);
void AddFile(const std::string& path, const std::string& bytes, bool readOnly = false);
std::map<std::string, File> Files();
const std::vector<std::string>& Opened();
int OpenHandles();

struct RunEnd {
  int exitCode;
  std::string standardOutput;  // what this run wrote there
};

// Runs a program's entry with these arguments (the program's name is put
// before them) to its end.
RunEnd Run(int (*entry)(int, char**), const std::vector<std::string>& arguments);

// Ends the fuzzing run with the property's text when it does not hold.
void Require(bool holds, const char* property);

}  // namespace memory_run
