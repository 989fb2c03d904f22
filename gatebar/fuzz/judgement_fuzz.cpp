// The door lock's readers of outside input through the lock's judgement. The
// fuzzed bytes lay out a board in sections split by a line "----": which files
// stand (letters, below), the caller's PCBOARD.SYS, the lock file, GATEBAR.CFG
// and the holder's PCBOARD.SYS. LOCK or UNLOCK runs on it, and the outcome is
// held against the rules, worked out here on their own:
// - LOCK on a free door installs the caller: the 25 bytes at positions 85 to
//   109 and the byte at 112 of his drop file's first 125 bytes, whatever their
//   values, and a line end; without his drop file, exit 3 and no lock;
// - LOCK on a standing lock without GATEBAR.CFG: exit 2, the lock unchanged;
// - otherwise the lock, read by position (name 1 to 25, node byte 26, as
//   bytes), is judged: a node byte of 1 to 255 within the lines read (at most
//   255, each read whole) names a line of the table, and that line followed
//   by PCBOARD.SYS the holder's drop file; with LOCK's /0 (the letter z) the
//   byte b names line b+1, so the byte 0 names line 1 and the byte 255 none;
//   the same 25-byte name there means the door is in use (exit 1, nothing
//   more written, the lock unchanged); anything else is stale: the lock is
//   removed (its line), and the caller installed as on a free door, his lock
//   written under a name of its own first;
// - UNLOCK removes any lock; a read-only lock ends the run by the failure stop
//   with 5, the lock unchanged and no removal line.
// No other file changes, and the files read are the ones the rules name (the
// lock before the table, which is read only as far as the holder's line),
// beside the token of the door's turn, which the run makes and takes away.
#include <cstdint>
#include <string>
#include <vector>

#include "gatebar/gatebar.h"
#include "tests/support/failure_line.h"
#include "tests/support/memory_run.h"

namespace {

using memory_run::Require;

constexpr char kSection[] = "\n----\n";
constexpr char kLockText[] = "DOOR\\GATEBAR.LOK";
constexpr char kOldLock[] = "door/gatebar.lok";
constexpr char kNewLock[] = "door/GATEBAR.LOK";
constexpr char kTable[] = "gatebar.cfg";
constexpr char kCallerDrop[] = "caller/pcboard.sys";
constexpr char kHolderDrop[] = "holder/PCBOARD.SYS";
constexpr char kCurrentDrop[] = "PCBOARD.SYS";
// A new lock is written under a name of its own, then given the lock's name.
constexpr char kWrittenLock[] = "door/GBN00000.NEW";

struct Board {
  bool unlock;         // u: UNLOCK, else LOCK
  bool lockStands;     // l
  bool lockReadOnly;   // r
  bool tableStands;    // c
  bool callerStands;   // d: the caller's drop file in caller/
  bool holderStands;   // h: the holder's drop file in holder/
  bool currentStands;  // t: the holder's drop file in the current directory too
  bool nodesFromZero;  // z: LOCK with /0, for a host that counts its nodes from 0
  std::string callerDrop;
  std::string lock;
  std::string table;
  std::string holderDrop;
};

Board BoardFrom(const std::string& input) {
  std::vector<std::string> sections;
  std::size_t from = 0;
  for (std::size_t at;
       sections.size() < 4 && (at = input.find(kSection, from)) != std::string::npos;
       from = at + sizeof kSection - 1) {
    sections.push_back(input.substr(from, at - from));
  }
  sections.push_back(input.substr(from));
  sections.resize(5);
  const std::string& letters = sections[0];
  auto has = [&letters](char c) { return letters.find(c) != std::string::npos; };
  return Board{has('u'), has('l'), has('r'),    has('c'),    has('d'),    has('h'),
               has('t'), has('z'), sections[1], sections[2], sections[3], sections[4]};
}

// The lines of a text by the text rules, each cut to `capacity`, at most
// `most` of them: a line ends at a carriage return or a line feed (a line feed
// right after a carriage return belongs to that line end), the text at Ctrl-Z
// or its physical end; at least one line is read.
std::vector<std::string> TextLines(const std::string& text, std::size_t capacity,
                                   std::size_t most) {
  const std::size_t end = std::min(text.find('\x1A'), text.size());
  std::vector<std::string> lines;
  std::size_t pos = 0;
  do {
    std::string line;
    while (pos < end && text[pos] != '\r' && text[pos] != '\n') line += text[pos++];
    if (pos < end && text[pos++] == '\r' && pos < end && text[pos] == '\n') ++pos;
    lines.push_back(line.substr(0, capacity));
  } while (pos < end && lines.size() < most);
  return lines;
}

// The two fields of a drop file, taken by position from its first 125 bytes.
std::string NameIn(const std::string& drop) { return drop.size() > 84 ? drop.substr(84, 25) : ""; }
std::string NodeIn(const std::string& drop) {
  return drop.size() >= 112 ? drop.substr(111, 1) : "";
}

struct Outcome {
  int exitCode = 0;
  bool failureStop = false;  // then `lines` is not compared, only the failure line
  std::string lines;         // what is written after the banner
  bool lockStands = false;
  std::string lock;
  std::vector<std::string> opened;
};

Outcome Install(const Board& board, Outcome outcome) {
  if (!board.callerStands) {
    outcome.exitCode = 3;
    outcome.lines += "+++ CALLER\\PCBOARD.SYS was not found +++\r\n";
    return outcome;
  }
  const std::string name = NameIn(board.callerDrop);
  outcome.opened.push_back(kCallerDrop);
  outcome.opened.push_back(kWrittenLock);
  outcome.lockStands = true;
  outcome.lock = name + NodeIn(board.callerDrop) + "\r\n";
  outcome.lines += std::string(kLockText) + " installed for user " + name + "\r\n";
  outcome.exitCode = 0;
  return outcome;
}

Outcome Failed(Outcome outcome, int errorNumber) {
  outcome.exitCode = errorNumber;
  outcome.failureStop = true;
  return outcome;
}

// The outcome of a run when the holder's drop file, if there is one, is the
// file at `holderPath` holding `holderDrop`.
Outcome Expected(const Board& board, const char* holderPath, const std::string* holderDrop) {
  Outcome outcome;
  outcome.lockStands = board.lockStands;
  outcome.lock = board.lock;
  const std::string removal = std::string(kLockText) + " removed, access is now available\r\n";
  if (board.unlock) {
    if (!board.lockStands) return outcome;
    if (board.lockReadOnly) return Failed(outcome, 5);
    outcome.lockStands = false;
    outcome.lines = removal;
    return outcome;
  }
  if (!board.lockStands) return Install(board, outcome);
  if (!board.tableStands) {
    outcome.exitCode = 2;
    outcome.lines = "+++ GATEBAR.CFG is not in the current directory +++\r\n";
    return outcome;
  }
  outcome.opened = {kOldLock, kTable};
  const std::string line = board.lock.substr(0, 26);
  if (holderPath != nullptr) {
    outcome.opened.push_back(holderPath);
    if (NameIn(*holderDrop) == line.substr(0, 25)) {
      outcome.exitCode = 1;
      return outcome;
    }
  }
  if (board.lockReadOnly) return Failed(outcome, 5);
  outcome.lockStands = false;
  outcome.lines = removal;
  return Install(board, outcome);
}

bool IsNamePart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string UpperCased(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return text;
}

// Where the holder's drop file is, when the rules here can tell by themselves:
// for a node that names no line, an empty line (the current directory) and a
// plain directory name with a separator behind it. False for any other line
// (dots, wildcards, several directories, control bytes), which the host's
// name rules decide.
bool KnownHolderDrop(const Board& board, const char*& path, const std::string*& drop) {
  path = nullptr;
  drop = nullptr;
  int node = board.lock.size() >= 26 ? static_cast<std::uint8_t>(board.lock[25]) : 0;
  if (board.lock.size() >= 26 && board.nodesFromZero) ++node;
  // Table lines are names, read whole; a node byte names lines 1 to 255.
  const std::vector<std::string> table = TextLines(board.table, 4097, 255);
  if (node < 1 || static_cast<std::size_t>(node) > table.size()) return true;
  std::string entry = table[static_cast<std::size_t>(node - 1)];
  if (entry.empty()) {
    if (board.currentStands) {
      path = kCurrentDrop;
      drop = &board.holderDrop;
    }
    return true;
  }
  const char last = entry.back();
  if (last != '\\' && last != '/') {
    for (char c : entry) {
      if (!IsNamePart(c)) return false;
    }
    return true;  // the name glued to PCBOARD.SYS names no file
  }
  entry.pop_back();
  for (char c : entry) {
    if (!IsNamePart(c)) return false;
  }
  if (entry.empty()) return false;
  if (UpperCased(entry) == "HOLDER" && board.holderStands) {
    path = kHolderDrop;
    drop = &board.holderDrop;
  } else if (UpperCased(entry) == "CALLER" && board.callerStands) {
    path = kCallerDrop;
    drop = &board.callerDrop;
  }
  return true;
}

void LayOut(const Board& board) {
  memory_run::Reset();
  memory_run::AddDirectory("door");
  memory_run::AddDirectory("caller");
  memory_run::AddDirectory("holder");
  if (board.lockStands) memory_run::AddFile(kOldLock, board.lock, board.lockReadOnly);
  if (board.tableStands) memory_run::AddFile(kTable, board.table);
  if (board.callerStands) memory_run::AddFile(kCallerDrop, board.callerDrop);
  if (board.holderStands) memory_run::AddFile(kHolderDrop, board.holderDrop);
  if (board.currentStands) memory_run::AddFile(kCurrentDrop, board.holderDrop);
}

// The banner, as a run without arguments writes it before the general syntax.
const std::string& Banner() {
  static const std::string banner = [] {
    memory_run::Reset();
    const memory_run::RunEnd end = memory_run::Run(qlt::RunGatebar, {});
    const std::string syntax = "+++ Syntax: GATEBAR (LOCK|UNLOCK) (Doorpath) (PCBpath) +++\r\n";
    const std::size_t lineEnd = end.standardOutput.find("\r\n");
    Require(end.exitCode == 4 && lineEnd != std::string::npos &&
                end.standardOutput.substr(lineEnd + 2) == syntax,
            "without arguments: the banner, the general syntax, exit code 4");
    return end.standardOutput.substr(0, lineEnd + 2);
  }();
  return banner;
}

bool Matches(const Outcome& expected, const Outcome& actual) {
  if (expected.exitCode != actual.exitCode || expected.lockStands != actual.lockStands ||
      (expected.lockStands && expected.lock != actual.lock)) {
    return false;
  }
  if (expected.failureStop) {
    return test_support::IsFailureLine(actual.lines, expected.exitCode);
  }
  return expected.lines == actual.lines && expected.opened == actual.opened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Board board = BoardFrom(std::string(reinterpret_cast<const char*>(data), size));
  const std::string& banner = Banner();
  LayOut(board);
  const auto filesBefore = memory_run::Files();
  std::vector<std::string> arguments = {"lock", "door", "caller"};
  if (board.unlock) {
    arguments = {"Unlock", "door"};
  } else if (board.nodesFromZero) {
    arguments.push_back("/0");
  }
  const memory_run::RunEnd end = memory_run::Run(qlt::RunGatebar, arguments);
  Require(end.standardOutput.compare(0, banner.size(), banner) == 0, "the banner first");

  // What the run did, in the form of the rules' outcome.
  Outcome actual;
  actual.exitCode = end.exitCode;
  actual.lines = end.standardOutput.substr(banner.size());
  // The token of the door's turn, made in a directory of the run's own.
  for (const std::string& path : memory_run::Opened()) {
    const std::size_t inside = path.find('/', 5);
    const bool token = path.compare(0, 7, "door/GB") == 0 && inside != std::string::npos &&
                       path.compare(inside - 4, 4, ".TRN") == 0;
    if (!token) actual.opened.push_back(path);
  }
  auto filesAfter = memory_run::Files();
  for (const char* lockName : {kOldLock, kNewLock}) {
    auto lock = filesAfter.find(lockName);
    if (lock == filesAfter.end()) continue;
    Require(!actual.lockStands, "one lock file at most");
    actual.lockStands = true;
    actual.lock = lock->second.bytes;
    filesAfter.erase(lock);
  }
  // The lock aside, every file stays as it was.
  std::size_t unchanged = 0;
  for (const auto& [path, file] : filesBefore) {
    if (path == kOldLock) continue;
    Require(filesAfter.count(path) == 1 && filesAfter.at(path).bytes == file.bytes,
            "no file but the lock changes");
    ++unchanged;
  }
  Require(filesAfter.size() == unchanged, "no new file but the lock");

  const char* holderPath = nullptr;
  const std::string* holderDrop = nullptr;
  if (KnownHolderDrop(board, holderPath, holderDrop)) {
    Require(Matches(Expected(board, holderPath, holderDrop), actual), "the outcome the rules give");
    return 0;
  }
  // A table line whose meaning the host's name rules decide: the outcome is
  // the rules' for one of the files on the board taken as the holder's drop
  // file (a name that ends at a byte 0 can name any of them), or for none, or
  // a failure stop of the open (a wildcard that the probe matches and no open
  // can), with the lock as it was.
  bool matched = Matches(Expected(board, nullptr, nullptr), actual);
  for (const auto& [path, file] : filesBefore) {
    matched = matched || Matches(Expected(board, path.c_str(), &file.bytes), actual);
  }
  Outcome lockAsItWas;
  lockAsItWas.lockStands = board.lockStands;
  lockAsItWas.lock = board.lock;
  matched = matched || (end.exitCode >= 2 && end.exitCode <= 5 &&
                        Matches(Failed(lockAsItWas, end.exitCode), actual));
  Require(matched, "the outcome the rules give for one of the board's drop files");
  return 0;
}
