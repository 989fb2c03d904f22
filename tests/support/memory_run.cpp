#include "tests/support/memory_run.h"

#include <cstdio>
#include <cstdlib>

#include "common/installed_host.h"

namespace memory_run {

qlt::MemoryHost& Host() {
  static qlt::MemoryHost host;
  static const bool installed = (qlt::InstallHost(host), true);
  (void)installed;
  return host;
}

void Reset() { Host().Reset(); }

void AddDirectory(const std::string& path) { Host().AddDirectory(path); }

void AddFile(const std::string& path, const std::string& bytes, bool readOnly) {
  Host().AddFile(path, bytes, readOnly);
}

std::map<std::string, File> Files() { return Host().Files(); }

const std::vector<std::string>& Opened() { return Host().Opened(); }

int OpenHandles() { return Host().OpenHandles(); }

RunEnd Run(int (*entry)(int, char**), const std::vector<std::string>& arguments) {
  qlt::MemoryHost& host = Host();
  const std::size_t before = host.StandardOutput().size();
  std::vector<std::string> words{"program"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  RunEnd end{0, std::string()};
  end.exitCode = entry(static_cast<int>(words.size()), argv.data());
  end.standardOutput = host.StandardOutput().substr(before);
  return end;
}

void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace memory_run
