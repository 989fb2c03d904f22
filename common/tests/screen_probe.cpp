// A tool of the screen console kind that does what a script file tells it, so
// that end-to-end tests can drive the console in a real terminal. One command
// a line:
//   clear                    ClearScreen
//   place <column> <row>     PlaceCursor
//   text <bytes>             WriteText; \xHH is any byte, \\ a backslash
//   number <value>           WriteNumber
//   endline                  EndLine
//   sleep <ms>               waits
//   wait-break               empty writes until the break key stops the tool
//   location <file>          writes the failure line's location of `fail`
//   fail <error number>      FailureStop
//   stop <exit code>         StopTool
// Usage: screen_probe <script>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/console.h"
#include "common/failure_stop.h"
#include "common/location.h"
#include "common/tool.h"

using namespace qlt;

namespace {

// The one checked place `fail` stops at, and `location` names.
const CallSite& FailSite() {
  static const CallSite site = CallSite::current();
  return site;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      bytes += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
               HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
      bytes += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

}  // namespace

int probeArguments = 0;
char** probeArgv = nullptr;

void Probe() {
  if (probeArguments < 2) StopTool(2);
  std::ifstream script(probeArgv[1]);
  if (!script) StopTool(2);

  std::string line;
  while (std::getline(script, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "clear") {
      ClearScreen();
    } else if (command == "place") {
      int column = 0;
      int row = 0;
      words >> column >> row;
      PlaceCursor(column, row);
    } else if (command == "text") {
      const std::string bytes = line.size() > 5 ? Unescape(line.substr(5)) : std::string();
      WriteText(TextView(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         static_cast<int>(bytes.size())));
    } else if (command == "number") {
      long long value = 0;
      words >> value;
      WriteNumber(value);
    } else if (command == "endline") {
      EndLine();
    } else if (command == "sleep") {
      int ms = 0;
      words >> ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (command == "wait-break") {
      // Gives up after a while so that a lost break fails the test, not hangs it.
      for (int i = 0; i < 2000; ++i) {
        WriteText("");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      StopTool(3);
    } else if (command == "location") {
      std::string path;
      words >> path;
      const FailureLocation where = LocationOf(FailSite());
      std::FILE* out = std::fopen(path.c_str(), "wb");
      if (out == nullptr) StopTool(2);
      std::fprintf(out, "%04X:%04X", where.first, where.second);
      std::fclose(out);
    } else if (command == "fail") {
      int errorNumber = 0;
      words >> errorNumber;
      FailureStop(errorNumber, FailSite());
    } else if (command == "stop") {
      int code = 0;
      words >> code;
      StopTool(code);
    }
  }
  StopTool(0);
}

int main(int argc, char** argv) {
  probeArguments = argc;
  probeArgv = argv;
  return RunTool(argc, argv, ConsoleKind::kScreen, Probe);
}
