// A small disk in memory behind the host's file operations, so that a fuzz
// target can run a whole program, once per input, on files made from that
// input, and look at every file afterwards, without touching the real disk.
//
// Paths are taken as the host layer hands them over: components separated by
// "/", relative to the current directory, which is the disk's top. ".", ".."
// and empty components are resolved here; nothing exists above the top, and
// an absolute path names nothing but the empty root.
//
// The disk also stands in for the terminal (it takes every byte and knows its
// cursor), for the directory lock and the file hold (every one free, as no
// other run is ever on it), and it captures standard output, so a program
// runs here exactly as on a machine with nothing else.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace memory_disk {

struct File {
  std::string bytes;
  bool readOnly = false;
};

// Empties the disk (the top directory stays) and puts its operations in place
// of the host's.
void Reset();
void AddDirectory(const std::string& path);
void AddFile(const std::string& path, const std::string& bytes, bool readOnly = false);

// The files now on the disk by path (directories are not included).
std::map<std::string, File> Files();
// The paths of the files opened or created by the run, in order.
const std::vector<std::string>& Opened();
// How many handles the run left open (a held file's hold among them).
int OpenHandles();

struct RunEnd {
  bool ended;  // by StopTool or the failure stop; false: main returned
  int exitCode;
  std::string standardOutput;
};

// Runs a program's main with these arguments (the program's name is put
// before them) to its end.
RunEnd Run(int (*programMain)(int, char**), const std::vector<std::string>& arguments);

// Ends the fuzzing run with the property's text when it does not hold.
void Require(bool holds, const char* property);

}  // namespace memory_disk
