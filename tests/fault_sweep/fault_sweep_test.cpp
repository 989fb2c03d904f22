// Every fault sweep of the four programs, one table: each scenario runs once
// as it is and then once for each point where the test seam can make it
// fail, with that point failing (tests/support/fault_sweep.h says what every
// failure must give). A scenario's own checks say what each step leaves.
//
// AllPrograms: every checked operation of every main scenario, failing with
// the error its kind of operation meets (101 for a write, 100 for a read, a
// typical number for the others); the scenario's table says, step by step,
// what is shown and what is on disk.
// EachTool: each tool's main runs with one error at every step (two for the
// repair): QLBUILD's screen row by row, GATEBAR's lines against its lock,
// QLZERO from cron, RECMEND's user file whole before and after the
// replacement.
// HostCalls: every host call of each program's runs failing in turn, as the
// host reports an I/O error: QLBUILD's three modes and its refusals, a reset
// and a reset without its user file, two repairs, and GATEBAR's commands and
// its refusals for a missing drop file and node table.
#include "tests/support/fault_sweep.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/fault_sweep/sweep_support.h"
#include "tests/support/failure_line.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_seam.h"

namespace fault_sweep {
namespace {

using test_support::Failure;
using test_support::FaultedRun;
using test_support::LoggedOperation;
using test_support::Scenario;
using test_support::Seam;

// ---- AllPrograms: a typical error at each step ----------------------------

// The error a failing operation reports: a disk write error for a write, a
// disk read error for a read, access denied for an open, create or delete,
// "not same device" for putting a file in another's place, a sharing
// violation for holding a file another run holds, and "drive not ready" for
// the rest.
int ErrorFor(const std::string& operation) {
  static const std::map<std::string, int> kErrors = {
      {"WriteRecord", 101},        {"WriteText", 101},
      {"WriteNumber", 101},        {"EndLine", 101},
      {"FlushFileObject", 101},    {"ReadRecord", 100},
      {"ReadText", 100},           {"ReadTextLine", 100},
      {"ReadRawText", 100},        {"SkipLine", 100},
      {"AtTextEnd", 100},          {"OpenTextForReading", 5},
      {"OpenRecordFile", 5},       {"CreateTextFile", 5},
      {"CreateRecordFile", 5},     {"DeleteBoundFile", 5},
      {"RenameBoundFile", 17},     {"ReplaceWithBoundFile", 17},
      {"CreateHeldRecordFile", 5}, {"HoldBoundFile", 32},
  };
  const auto found = kErrors.find(operation);
  return found != kErrors.end() ? found->second : 152;
}

// Where a faulted run stands: the operations done before the failing one.
using Progress = FaultedRun;

// How often a whole line (with its line end) may show at the failure.
struct LineBound {
  std::string line;
  int least;
  int most;
};

struct Expectation {
  Files files;
  std::vector<LineBound> lines;
};

// A scenario told step by step.
struct Stepwise {
  const char* name;
  const Program* program;
  std::vector<std::string> arguments;
  Files before;
  // The normal outcome: exit code, what is shown after the banner, the files.
  int exitCode;
  std::string shown;
  Files after;
  // The order of the steps: in each chain, every operation of a name comes
  // before every one of the next name (a name the run does not use is
  // passed over).
  std::vector<std::vector<std::string>> order;
  // A faulted run's outcome, from where it stands; `banner` is the banner line.
  std::function<Expectation(const Progress&, const std::string& banner)> afterFailure;
};

// The banner each program writes first, as the system describes it.
const std::regex& BannerShape(const Program& program) {
  static const std::map<std::string, std::regex> kShapes = {
      {"QLBUILD", std::regex("----- .*QLBUILD.*Quizlot.* -----")},
      {"QLZERO", std::regex("----- .*QLZERO.*Quizlot.* -----")},
      {"GATEBAR", std::regex(".*GATEBAR.*PCBoard 14\\.x.*")},
  };
  return kShapes.at(program.name);
}

bool HasBanner(const Program& program) { return std::string(program.name) != "RECMEND"; }

// The files as compared: with every directory that holds one, and without the
// byte behind a compiled question's text of 119 characters, which means
// nothing.
Files Comparable(Files files) {
  for (auto& [name, bytes] : files) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".DAT") bytes = MeaningfulBytes(bytes);
  }
  return WithDirectories(std::move(files));
}

// The screen tools' rows as shown, without the empty rows at the bottom.
std::string Trimmed(const test_support::ProgramResult& result) {
  if (result.rows.empty()) return result.shown;
  std::size_t count = result.rows.size();
  while (count > 0 && result.rows[count - 1].empty()) --count;
  std::string shown;
  for (std::size_t i = 0; i < count; ++i) shown += result.rows[i] + "\r\n";
  return shown;
}

// The banner line of a run (none for RECMEND).
std::string BannerOf(const Program& program, const test_support::ProgramResult& result) {
  if (!HasBanner(program)) return "";
  const std::string shown = Trimmed(result);
  return shown.substr(0, shown.find("\r\n"));
}

// ---- QLBUILD -------------------------------------------------------------

std::string Joined(const std::vector<std::string>& records, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += records[static_cast<std::size_t>(i)];
  return bytes;
}

std::string ProgressRow(int count) { return "    Processing Question: " + std::to_string(count); }

// The progress row shows the records done; never a count not reached.
std::vector<LineBound> ProgressBounds(int done) {
  std::vector<LineBound> bounds = {{ProgressRow(done + 1) + "\r\n", 0, 0}};
  if (done > 0) bounds.push_back({ProgressRow(done) + "\r\n", 1, 1});
  return bounds;
}

Stepwise QlbuildCreate() {
  const std::vector<std::string> lines = {"What is the capital of France?|Paris", "",
                                          std::string(130, 'x') + "tail", "No line end at the end"};
  std::vector<std::string> records;
  for (const std::string& line : lines) records.push_back(CompiledLine(line));
  const std::string source = lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3];
  const Files before = {{"SRC.TXT", source}};
  return Stepwise{"QlbuildCreate",
                  &kQlbuild,
                  {"CREATE", "Q.DAT", "SRC.TXT"},
                  before,
                  0,
                  Lines({"", ProgressRow(4)}),
                  {{"SRC.TXT", source}, {"Q.DAT", Joined(records, 4)}},
                  // The source is opened before the compiled file is created.
                  {{"OpenTextForReading", "CreateRecordFile", "WriteRecord", "CloseFileObject"}},
                  [=](const Progress& p, const std::string&) {
                    // The compiled file exists from its creation on and holds every
                    // record written before the failure.
                    Expectation e{before, ProgressBounds(p.Done("WriteRecord"))};
                    if (p.Done("CreateRecordFile") > 0)
                      e.files["Q.DAT"] = Joined(records, p.Done("WriteRecord"));
                    return e;
                  }};
}

Stepwise QlbuildAppend() {
  const std::vector<std::string> lines = {"First new question", "Second new question",
                                          "Third new question"};
  std::vector<std::string> records;
  for (const std::string& line : lines) records.push_back(CompiledLine(line));
  const std::string old = CompiledLine("Old question one") + CompiledLine("Old question two");
  const std::string piece(50, 'p');
  const std::string source = Lines(lines);
  const Files before = {{"SRC.TXT", source}, {"Q.DAT", old + piece}};
  return Stepwise{"QlbuildAppend",
                  &kQlbuild,
                  {"append", "Q.DAT", "SRC.TXT"},
                  before,
                  0,
                  Lines({"", ProgressRow(3)}),
                  {{"SRC.TXT", source}, {"Q.DAT", old + Joined(records, 3)}},
                  // The source is opened before the compiled file; the new records go
                  // behind its whole records.
                  {{"OpenTextForReading", "OpenRecordFile", "RecordCount", "SeekRecord",
                    "WriteRecord", "CloseFileObject"}},
                  [=](const Progress& p, const std::string&) {
                    // The old records stay; the first new one goes over the trailing piece.
                    const int done = p.Done("WriteRecord");
                    Expectation e{before, ProgressBounds(done)};
                    if (done > 0) e.files["Q.DAT"] = old + Joined(records, done);
                    return e;
                  }};
}

Stepwise QlbuildReverse() {
  const std::vector<std::string> texts = {"Question one" + std::string(107, ' '), "",
                                          std::string(120, 'L')};
  const std::string compiled = QuestionRecord(texts[0], 119) + QuestionRecord("junk", 0) +
                               QuestionRecord(texts[2], 120) + std::string(30, 't');
  const std::string reversed = Lines(texts);
  const Files before = {{"Q.DAT", compiled}};
  return Stepwise{
      "QlbuildReverse",
      &kQlbuild,
      {"REVERSE", "Q.DAT", "OUT.TXT"},
      before,
      0,
      Lines({"", ProgressRow(3)}),
      {{"Q.DAT", compiled}, {"OUT.TXT", reversed}},
      // The compiled file is opened before the new source is created.
      {{"OpenRecordFile", "RecordCount", "CreateTextFile", "ReadRecord", "CloseFileObject"}},
      [=](const Progress& p, const std::string&) {
        // The new source exists from its creation on; it holds what was handed
        // to it in whole buffers of 128 bytes, and everything once closed.
        Expectation e{before, ProgressBounds(p.Done("EndLine"))};
        if (p.Done("CreateTextFile") > 0) {
          std::size_t written = 2 * static_cast<std::size_t>(p.Done("EndLine"));
          for (int i = 0; i < p.Done("WriteText"); ++i) {
            written += texts[static_cast<std::size_t>(i)].size();
          }
          const bool closed = p.Done("CloseFileObject") == 2;
          e.files["OUT.TXT"] = reversed.substr(0, closed ? written : written / 128 * 128);
        }
        return e;
      }};
}

// ---- QLZERO and RECMEND --------------------------------------------------

Stepwise QlzeroReset() {
  std::vector<std::string> records;
  for (int i = 0; i < 3; ++i) records.push_back(UserRecord(i, i == 1 ? 7 : 25));
  const std::string fragment = "FRAGMNT";
  const std::string userFile = records[0] + records[1] + records[2] + fragment;
  const std::string done = "File USERS\\QUIZLOT.USR has been reset.";
  const Files before = {{"users", kDirectory}, {"users/QUIZLOT.USR", userFile}};
  std::string reset;
  for (const std::string& record : records) reset += ResetUserRecord(record);
  return Stepwise{
      "QlzeroReset",
      &kQlzero,
      {"USERS"},
      before,
      0,
      Lines({done}),
      {{"users", kDirectory}, {"users/QUIZLOT.USR", reset + fragment}},
      // The user file is held before it is opened.
      {{"HoldBoundFile", "OpenRecordFile", "RecordCount", "ReadRecord", "CloseFileObject"},
       {"WriteRecord", "CloseFileObject"}},
      [=](const Progress& p, const std::string&) {
        // The records written back before the failure are reset; the others,
        // and the fragment, are as they were.
        Expectation e{before, {{done + "\r\n", 0, 0}}};
        std::string now;
        for (int i = 0; i < 3; ++i) {
          const std::string& record = records[static_cast<std::size_t>(i)];
          now += i < p.Done("WriteRecord") ? ResetUserRecord(record) : record;
        }
        e.files["users/QUIZLOT.USR"] = now + fragment;
        return e;
      }};
}

constexpr char kTemporary[] = "$$TEMP$$.$T$";
constexpr char kDeleted[] = "*** User Record Deleted ***\r\n";
constexpr char kCompleted[] = "-*- RECMEND completed -*-\r\n";

// A repair of `records` at `path`, named `argument`, with `leftover` as a
// temporary file of an earlier run (none when empty).
Stepwise RecmendRepair(const char* name, const std::vector<std::string>& records,
                       const std::string& fragment, const std::string& path,
                       const std::string& argument, const std::string& leftover) {
  std::string userFile;
  std::string sound;
  std::vector<bool> damaged;
  std::string shown;
  for (const std::string& record : records) {
    userFile += record;
    damaged.push_back(record[0] != 25);
    if (damaged.back()) shown += kDeleted;
    if (!damaged.back()) sound += record;
  }
  userFile += fragment;
  shown += kCompleted;
  Files before = {{path, userFile}};
  if (path.find('/') != std::string::npos) before[path.substr(0, path.find('/'))] = kDirectory;
  if (!leftover.empty()) before[kTemporary] = leftover;
  Files after = before;
  after.erase(kTemporary);
  after[path] = sound;
  return Stepwise{
      name,
      &kRecmend,
      {argument},
      before,
      0,
      shown,
      after,
      // The user file is held first; the temporary file is created before
      // the user file is opened, and flushed and closed, with the user file,
      // before it takes its place.
      {{"HoldBoundFile", "CreateHeldRecordFile", "OpenRecordFile", "RecordCount", "ReadRecord",
        "FlushFileObject", "CloseFileObject", "ReplaceWithBoundFile"},
       {"WriteRecord", "FlushFileObject"}},
      [=](const Progress& p, const std::string&) {
        Expectation e{before, {{kCompleted, 0, 0}}};
        // Until the replacement the user file is the old one; from then on
        // the repaired one. The temporary file, once created (in the place of
        // a leftover), holds the sound records copied before the failure.
        if (p.Done("ReplaceWithBoundFile") > 0) {
          e.files = after;
        } else if (p.Done("CreateHeldRecordFile") > 0) {
          std::string copied;
          for (std::size_t i = 0, kept = 0; i < records.size(); ++i) {
            if (!damaged[i] && static_cast<int>(kept++) < p.Done("WriteRecord"))
              copied += records[i];
          }
          e.files[kTemporary] = copied;
        }
        // A dropped record's line follows its read; it is whole once the
        // next record is read, or the copy is being flushed.
        int least = 0;
        int most = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
          if (!damaged[i]) continue;
          if (static_cast<int>(i) < p.Done("ReadRecord")) ++most;
          if (p.Reached("ReadRecord", static_cast<int>(i) + 2) || p.Reached("FlushFileObject", 1)) {
            ++least;
          }
        }
        e.lines.push_back({kDeleted, least, most});
        return e;
      }};
}

Stepwise RecmendSound() {
  return RecmendRepair("RecmendSound", {UserRecord(0, 25), UserRecord(1, 25), UserRecord(2, 25)},
                       "", "QUIZLOT.USR", "QUIZLOT.USR", "");
}

Stepwise RecmendDamaged() {
  return RecmendRepair("RecmendDamaged",
                       {UserRecord(0, 25), UserRecord(1, 24), UserRecord(2, 25), UserRecord(3, 0),
                        UserRecord(4, 25)},
                       "ten bytes.", "data/QUIZLOT.USR", "DATA\\QUIZLOT.USR",
                       "left over from an earlier run");
}

// ---- GATEBAR -------------------------------------------------------------

constexpr char kLockFile[] = "doors/quiz/GATEBAR.LOK";
constexpr char kLockText[] = "DOORS/QUIZ\\GATEBAR.LOK";
const std::vector<std::string> kLockArguments = {"LOCK", "doors/quiz", "node2"};

std::string Removal() { return std::string(kLockText) + " removed, access is now available\r\n"; }
std::string Confirmation() {
  return std::string(kLockText) + " installed for user " + NameField("MARY O'BRIEN") + "\r\n";
}

// The board: the caller on node 2, the holder's lock for node 3 (none when
// `lock` is false), node 3 showing `onNodeThree`.
Files Board(bool lock, const std::string& onNodeThree) {
  Files files = {{"doors/quiz", kDirectory},
                 {"node2/PCBOARD.SYS", DropFile("MARY O'BRIEN", 2)},
                 {"GATEBAR.CFG", "NODE1\\\r\nNODE2\\\r\nNODE3\\\r\n"},
                 {"node3/PCBOARD.SYS", DropFile(onNodeThree, 3)}};
  if (lock) files[kLockFile] = LockLine("JOHN SMITH", 3);
  return files;
}

// The banner is whole once the run has gone on to `next`.
LineBound BannerBound(const Progress& p, const std::string& banner, const char* next) {
  return {banner + "\r\n", p.Reached(next, 1) ? 1 : 0, 1};
}

Stepwise GatebarFreeDoor() {
  Files before = Board(false, "JOHN SMITH");
  Files after = before;
  after[kLockFile] = LockLine("MARY O'BRIEN", 2);
  return Stepwise{"GatebarLockFreeDoor",
                  &kGatebar,
                  kLockArguments,
                  before,
                  0,
                  Confirmation(),
                  after,
                  // The caller's drop file is read before the lock is written, and that
                  // is written in full before it takes the lock's name.
                  {{"OpenTextForReading", "ReadRawText", "CreateUniqueTextFile", "PlaceBoundFile"}},
                  [=](const Progress& p, const std::string& banner) {
                    // Whatever fails, the door is as it was: the lock is written under
                    // a name of its own, and the failure stop takes back that file, and
                    // the lock once it has its name, until the confirmation is written.
                    return Expectation{
                        before,
                        {BannerBound(p, banner, "OpenTextForReading"), {Confirmation(), 0, 0}}};
                  }};
}

Stepwise GatebarDoorInUse() {
  const Files before = Board(true, "JOHN SMITH");
  return Stepwise{"GatebarLockDoorInUse",
                  &kGatebar,
                  kLockArguments,
                  before,
                  1,
                  "",
                  before,
                  {},
                  [=](const Progress& p, const std::string& banner) {
                    // Judging a lock writes nothing.
                    return Expectation{before, {BannerBound(p, banner, "OpenTextForReading")}};
                  }};
}

Stepwise GatebarStaleLock() {
  const Files before = Board(true, "SOMEONE ELSE");
  Files after = before;
  after[kLockFile] = LockLine("MARY O'BRIEN", 2);
  return Stepwise{"GatebarLockStaleLock",
                  &kGatebar,
                  kLockArguments,
                  before,
                  0,
                  Removal() + Confirmation(),
                  after,
                  // The node table is read before the stale lock is removed, and that is
                  // removed before the caller's is written.
                  {{"AtTextEnd", "DeleteBoundFile", "CreateUniqueTextFile", "PlaceBoundFile"}},
                  [=](const Progress& p, const std::string& banner) {
                    // The stale lock stays until it is removed; from then on a failure
                    // leaves the door free: the failure stop takes back what the run
                    // wrote of its own. The removal line is whole once its line end (the
                    // second) is written.
                    const int removal = p.Done("EndLine") >= 2 ? 1 : 0;
                    Expectation e{before,
                                  {BannerBound(p, banner, "OpenTextForReading"),
                                   {Removal(), removal, removal},
                                   {Confirmation(), 0, 0}}};
                    if (p.Done("DeleteBoundFile") > 0) e.files.erase(kLockFile);
                    return e;
                  }};
}

Stepwise GatebarUnlock() {
  const Files before = Board(true, "JOHN SMITH");
  Files after = before;
  after.erase(kLockFile);
  return Stepwise{"GatebarUnlock",
                  &kGatebar,
                  {"unlock", "doors/quiz"},
                  before,
                  0,
                  Removal(),
                  after,
                  {},
                  [=](const Progress& p, const std::string& banner) {
                    Expectation e{before,
                                  {BannerBound(p, banner, "DeleteBoundFile"),
                                   {Removal(), 0, p.Done("DeleteBoundFile") > 0 ? 1 : 0}}};
                    if (p.Done("DeleteBoundFile") > 0) e.files = after;
                    return e;
                  }};
}

// Whether every operation of each name in `chain` comes before every one of
// the next name that the run uses.
bool InOrder(const std::vector<LoggedOperation>& log, const std::vector<std::string>& chain) {
  long lastOfBefore = -1;
  for (const std::string& name : chain) {
    long first = -1;
    long last = -1;
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i].name != name) continue;
      if (first < 0) first = static_cast<long>(i);
      last = static_cast<long>(i);
    }
    if (first < 0) continue;
    if (first < lastOfBefore) return false;
    lastOfBefore = last;
  }
  return true;
}

// The step by step scenario as the driver takes it.
template <Stepwise (*Make)()>
Scenario Typical() {
  const Stepwise s = Make();
  Scenario scenario;
  scenario.name = s.name;
  scenario.program = s.program;
  scenario.arguments = s.arguments;
  scenario.before = s.before;
  scenario.exitCode = s.exitCode;
  scenario.leastPoints = 4;
  scenario.failures = [](const LoggedOperation& operation) {
    const int error = ErrorFor(operation.name);
    return std::vector<Failure>{{error, error}};
  };
  // The run as it is: exactly the normal outcome, its steps in order.
  scenario.normal = [s](const test_support::CleanRun& run) {
    const std::string shown = Trimmed(run.result);
    const std::string banner = BannerOf(*s.program, run.result);
    if (HasBanner(*s.program)) {
      EXPECT_TRUE(std::regex_match(banner, BannerShape(*s.program))) << s.name << ": " << banner;
    }
    EXPECT_EQ(shown, (banner.empty() ? "" : banner + "\r\n") + s.shown) << s.name;
    if (s.program->screenConsole) {
      EXPECT_EQ(run.result.standardOutput, "") << s.name;
    }
    EXPECT_EQ(Comparable(Left(run.box)), Comparable(s.after)) << s.name;
    for (const std::vector<std::string>& chain : s.order) {
      EXPECT_TRUE(InOrder(run.log, chain)) << s.name << ": " << ::testing::PrintToString(chain);
    }
  };
  // A faulted run: a part of what the whole run shows, from its start, and
  // what the step leaves on disk.
  scenario.failed = [s](const FaultedRun& run) {
    const std::string banner = BannerOf(*s.program, run.clean);
    const std::string& output = run.result.standardOutput;
    const std::string shown =
        s.program->screenConsole
            ? Trimmed(run.result)
            : output.substr(
                  0, output.size() - std::min(output.size(), test_support::kFailureLineLength));
    if (s.program->screenConsole) {
      EXPECT_EQ(shown.substr(0, banner.size() + 2), banner + "\r\n") << run.what;
    } else {
      EXPECT_EQ(Trimmed(run.clean).compare(0, shown.size(), shown), 0) << run.what << ":\n"
                                                                       << shown;
    }
    const Expectation expected = s.afterFailure(run, banner);
    EXPECT_EQ(Comparable(Left(run.box)), Comparable(expected.files)) << run.what;
    for (const LineBound& bound : expected.lines) {
      const int count = Count(shown, bound.line);
      EXPECT_GE(count, bound.least) << run.what << ": too few of " << bound.line << "in\n" << shown;
      EXPECT_LE(count, bound.most) << run.what << ": too many of " << bound.line << "in\n" << shown;
    }
  };
  return scenario;
}

// ---- EachTool: one error at every step ------------------------------------

constexpr char kQlbuildBanner[] = "----- QLBUILD: Quizlot Question Compiler -----";

// The screen rows of an 80 by 25 terminal that shows these first rows.
std::vector<std::string> Screen(std::vector<std::string> first) {
  first.resize(25);
  return first;
}

// A CREATE, an APPEND or a REVERSE of three questions, every step failing
// with "drive not ready": the run stops right there, every record written
// before stays, and the screen shows the banner and how many, row by row.
Scenario QlbuildMode(const char* name) {
  std::string lines;
  std::vector<std::string> records;
  std::string reversed;
  for (int i = 1; i <= 3; ++i) {
    const std::string line = "Question " + std::to_string(i);
    lines += line + "\r\n";
    records.push_back(CompiledLine(line));
    reversed += line + std::string(119 - line.size(), ' ') + "\r\n";
  }
  const std::string old = CompiledLine("old");
  const std::string mode = name;
  const bool reversing = mode == "REVERSE";
  Scenario s;
  s.name = name;
  s.program = &kQlbuild;
  s.arguments = {mode, "Q.DAT", reversing ? "OUT.TXT" : "SRC.TXT"};
  if (mode == "CREATE") s.before = {{"SRC.TXT", lines}};
  if (mode == "APPEND") s.before = {{"SRC.TXT", lines}, {"Q.DAT", old}};
  if (reversing) s.before = {{"Q.DAT", records[0] + records[1] + records[2]}};
  s.leastPoints = 10;
  s.failures = test_support::EveryPointFailsWith({152});
  s.failed = [=, before = s.before](const FaultedRun& run) {
    // What was written before the failing operation is there, no more.
    Files expected = before;
    const bool created = run.Done(reversing ? "CreateTextFile" : "CreateRecordFile") > 0;
    int shown = 0;
    if (reversing) {
      // The source file holds the text handed over in whole buffers of 128.
      const std::size_t written = static_cast<std::size_t>(run.Done("WriteText")) * 119 +
                                  static_cast<std::size_t>(run.Done("EndLine")) * 2;
      const bool closed = run.Done("CloseFileObject") == 2;
      if (created) expected["OUT.TXT"] = reversed.substr(0, closed ? written : written / 128 * 128);
      shown = run.Done("EndLine");
    } else {
      shown = run.Done("WriteRecord");
      std::string compiled = mode == "APPEND" ? old : "";
      for (int i = 0; i < shown; ++i) compiled += records[static_cast<std::size_t>(i)];
      if (created || mode == "APPEND") expected["Q.DAT"] = compiled;
    }
    EXPECT_EQ(Left(run.box), expected) << run.what;
    EXPECT_EQ(run.result.rows,
              Screen({kQlbuildBanner, "",
                      shown > 0 ? "    Processing Question: " + std::to_string(shown) : ""}))
        << run.what << "\n"
        << run.result.shown;
  };
  return s;
}

Scenario QlbuildCreateEveryStep() { return QlbuildMode("CREATE"); }
Scenario QlbuildAppendEveryStep() { return QlbuildMode("APPEND"); }
Scenario QlbuildReverseEveryStep() { return QlbuildMode("REVERSE"); }

constexpr char kGatebarBanner[] = "GATEBAR 1.0 - one caller at a time in a PCBoard 14.x door";

// A LOCK or an UNLOCK with every step failing as on a write-protected disk:
// what the run wrote before the failure line is what a whole run writes up
// to there, and it never claims a step it did not finish.
Scenario GatebarCommand(const char* name, std::vector<std::string> arguments, bool locked,
                        const std::string& onNodeThree, int exitCode,
                        const std::vector<std::string>& lines) {
  const std::string lockFile = "doors/quiz/GATEBAR.LOK";
  const std::string holderLock = locked ? LockLine("JOHN SMITH", 3) : "";
  const std::string callerLock = LockLine("MARY O'BRIEN", 2);
  const std::string confirmation = " installed for user " + NameField("MARY O'BRIEN") + "\r\n";
  Scenario s;
  s.name = name;
  s.program = &kGatebar;
  s.arguments = std::move(arguments);
  s.before = {{"GATEBAR.CFG", "NODE1\\\r\nNODE2\\\r\nNODE3\\\r\n"},
              {"node2/PCBOARD.SYS", DropFile("MARY O'BRIEN", 2)},
              {"node3/PCBOARD.SYS", DropFile(onNodeThree, 3)},
              {"doors/quiz", kDirectory}};
  if (locked) s.before[lockFile] = holderLock;
  s.exitCode = exitCode;
  s.leastPoints = 3;
  s.failures = test_support::EveryPointFailsWith({150});
  s.failed = [=, whole = Lines(lines)](const FaultedRun& run) {
    const std::string& output = run.result.standardOutput;
    const std::size_t failure = output.find("Runtime error");
    ASSERT_NE(failure, std::string::npos) << run.what << ": " << output;
    const std::string before = output.substr(0, failure);
    EXPECT_EQ(whole.compare(0, before.size(), before), 0) << run.what << ": " << output;
    EXPECT_TRUE(test_support::IsFailureLineAfter(output, before, 150)) << run.what << output;
    // A removal line is written only once the holder's lock is gone, a
    // confirmation only once the caller's whole lock is on disk.
    if (before.find(" removed,") != std::string::npos) {
      EXPECT_TRUE(!run.box.Exists(lockFile) || run.box.Read(lockFile) != holderLock) << run.what;
    }
    if (before.find(confirmation) != std::string::npos) {
      EXPECT_EQ(run.box.Read(lockFile), callerLock) << run.what;
    }
    // A run that failed before removing anything leaves the holder's lock.
    if (locked && before.find(" removed,") == std::string::npos && run.box.Exists(lockFile) &&
        run.box.Read(lockFile) != callerLock) {
      EXPECT_EQ(run.box.Read(lockFile), holderLock) << run.what;
    }
  };
  return s;
}

const std::string kQuizLockPath = "DOORS/QUIZ\\GATEBAR.LOK";
const std::string kInstalled = kQuizLockPath + " installed for user " + NameField("MARY O'BRIEN");
const std::string kRemoved = kQuizLockPath + " removed, access is now available";

Scenario GatebarLockFreeDoorEveryStep() {
  return GatebarCommand("LOCK on a free door", {"LOCK", "doors/quiz", "node2"}, false, "JOHN SMITH",
                        0, {kGatebarBanner, kInstalled});
}
Scenario GatebarLockStaleLockEveryStep() {
  return GatebarCommand("LOCK on a stale lock", {"LOCK", "doors/quiz", "node2"}, true,
                        "SOMEONE ELSE", 0, {kGatebarBanner, kRemoved, kInstalled});
}
Scenario GatebarLockDoorInUseEveryStep() {
  return GatebarCommand("LOCK on a door in use", {"LOCK", "doors/quiz", "node2"}, true,
                        "JOHN SMITH", 1, {kGatebarBanner});
}
Scenario GatebarUnlockEveryStep() {
  return GatebarCommand("UNLOCK", {"UNLOCK", "doors/quiz"}, true, "JOHN SMITH", 0,
                        {kGatebarBanner, kRemoved});
}

// A reset from cron, without a terminal, every step failing with "drive not
// ready": the file holds reset records up to some record and the old ones
// from there on, each record whole, the fragment untouched.
Scenario QlzeroFromCronEveryStep() {
  std::vector<std::string> records;
  for (int i = 0; i < 4; ++i) records.push_back(UserRecord(i, 25));
  const std::string fragment = "xyz";
  Scenario s;
  s.name = "QLZERO without a terminal";
  s.program = &kQlzero;
  s.withoutTerminal = true;
  s.before = {{"QUIZLOT.USR", records[0] + records[1] + records[2] + records[3] + fragment}};
  s.leastPoints = 4 * 3;
  s.failures = test_support::EveryPointFailsWith({152});
  s.failed = [=](const FaultedRun& run) {
    EXPECT_EQ(run.result.shown.find("has been reset"), std::string::npos) << run.what;
    const std::string after = run.box.Read("QUIZLOT.USR");
    bool matchesAPrefix = false;
    for (int done = 0; done <= 4; ++done) {
      std::string expected;
      for (int i = 0; i < 4; ++i) {
        const std::string& record = records[static_cast<std::size_t>(i)];
        expected += i < done ? ResetUserRecord(record) : record;
      }
      matchesAPrefix = matchesAPrefix || after == expected + fragment;
    }
    EXPECT_TRUE(matchesAPrefix) << run.what;
  };
  return s;
}

// A repair with every step failing, once as a disk write error and once as
// "drive not ready": never the completion line, and the user file each time
// whole: the old one until the replacement, the repaired one after it.
Scenario RecmendEveryStep() {
  std::string input;
  std::string sound;
  for (int i = 0; i < 6; ++i) {
    const bool damaged = i % 3 == 2;
    input += UserRecord(i, damaged ? (i == 2 ? 26 : 200) : 25);
    if (!damaged) sound += UserRecord(i, 25);
  }
  input += "xy";
  Scenario s;
  s.name = "RECMEND";
  s.program = &kRecmend;
  s.arguments = {"QUIZLOT.USR"};
  s.before = {{"QUIZLOT.USR", input}};
  s.leastPoints = 11;
  s.failures = test_support::EveryPointFailsWith({101, 152});
  s.normal = [](const test_support::CleanRun& run) {
    ASSERT_NE(std::find_if(run.log.begin(), run.log.end(),
                           [](const LoggedOperation& operation) {
                             return operation.name == "ReplaceWithBoundFile";
                           }),
              run.log.end());
  };
  s.failed = [=](const FaultedRun& run) {
    // Once the repaired file has taken the user file's place, a failure can
    // only concern the completion line.
    std::size_t replaced = 0;
    while (run.log[replaced].name != "ReplaceWithBoundFile") ++replaced;
    EXPECT_EQ(run.result.standardOutput.find("-*- RECMEND completed -*-\r\n"), std::string::npos)
        << run.what;
    EXPECT_TRUE(run.box.Read("QUIZLOT.USR") == (run.failing > replaced ? sound : input))
        << run.what;
    if (run.failing == replaced) {
      EXPECT_EQ(run.box.Read("$$TEMP$$.$T$"), sound) << run.what;
    }
  };
  return s;
}

// ---- HostCalls: every host call failing --------------------------------

// An I/O error, as the host reports it: EIO, or ERROR_IO_DEVICE (1117) from
// the Win32 host when the programs are the Windows ones. The failure line
// shows it as 162.
std::vector<Failure> AnInputOutputError(const LoggedOperation&) {
  const bool windows = std::string_view(kRecmend.path).ends_with(".exe");
  return {{windows ? 1117 : EIO, 162}};
}

// A repair from a shared directory with leftovers at the temporary name in two
// cases (one a link to another user's file), of a user file reached through a
// link and named in another case than on disk: every kind of call the repair
// makes is among its calls. Each failing, the run ends by the failure stop,
// the user file whole (the old one, or after the replacement the repaired
// one), and no target of a link touched.
Scenario RepairHostCalls() {
  std::string input;
  std::string repaired;
  for (int i = 0; i < 5; ++i) {
    input += UserRecord(i, i % 2 == 0 ? 25 : 3);
    if (i % 2 == 0) repaired += UserRecord(i, 25);
  }
  Scenario s;
  s.name = "Repair";
  s.program = &kRecmend;
  s.arguments = {"quizlot.usr"};
  s.before = {{"data/USERS.DAT", input},
              {"$$TEMP$$.$T$", "an earlier run's"},
              {"other/PRECIOUS", "another user's"}};
  s.plant = [](const test_support::Sandbox& box) {
    EXPECT_EQ(symlink("data/USERS.DAT", box.PathOf("QUIZLOT.USR").c_str()), 0);
    EXPECT_EQ(symlink("other/PRECIOUS", box.PathOf("$$temp$$.$t$").c_str()), 0);
  };
  s.seam = Seam::kHostCall;
  s.leastPoints = 21;
  s.failures = AnInputOutputError;
  // The handle of a leftover, held while it is removed, is closed once it is
  // gone: a failure of that close changes nothing, and the run goes on.
  s.alsoAllowed = [](const FaultedRun& run) {
    return run.Point().name.rfind("Close.", 0) == 0 && run.result.exitCode == 0 &&
           run.result.standardOutput == run.clean.standardOutput &&
           run.box.Contents() == run.cleanBox.Contents();
  };
  s.failed = [=, asBefore = WithDirectories(s.before)](const FaultedRun& run) {
    if (run.result.exitCode == 0) return;
    EXPECT_EQ(run.result.standardOutput.find("-*- RECMEND completed -*-\r\n"), std::string::npos)
        << run.what;
    // The user file is whole and the link to it stands, and nothing was
    // written through a link. Before the replacement everything is as it
    // was, or the leftovers are gone and the temporary file holds the sound
    // records copied so far; after it, everything is as the repair leaves it.
    Files now = Left(run.box);
    EXPECT_EQ(now["other/PRECIOUS"], "another user's") << run.what;
    if (now["data/USERS.DAT"] == repaired) {
      Files expected = asBefore;
      expected.erase("$$TEMP$$.$T$");
      expected["data/USERS.DAT"] = repaired;
      expected["QUIZLOT.USR"] = repaired;
      EXPECT_EQ(now, expected) << run.what;
      return;
    }
    // Each leftover may be gone, and once both are, the new temporary file
    // may be there.
    Files expected = asBefore;
    expected["QUIZLOT.USR"] = input;
    expected["$$temp$$.$t$"] = "another user's";
    const bool linkGone = now.count("$$temp$$.$t$") == 0;
    if (linkGone) expected.erase("$$temp$$.$t$");
    if (now.count("$$TEMP$$.$T$") == 0) {
      expected.erase("$$TEMP$$.$T$");
    } else if (linkGone && now["$$TEMP$$.$T$"] != "an earlier run's") {
      const std::string& copied = now["$$TEMP$$.$T$"];
      EXPECT_EQ(repaired.substr(0, copied.size()), copied) << run.what;
      expected["$$TEMP$$.$T$"] = copied;
    }
    EXPECT_EQ(now, expected) << run.what;
  };
  return s;
}

// A reset of a user file named in another case than on disk: each host call
// failing ends the run with its number and leaves each record whole, reset up
// to some record and as it was from there on. A failure while the run only
// looks for the file is no answer either: never "not found" for the file
// that is there.
Scenario ResetHostCalls() {
  std::vector<std::string> records;
  std::string input;
  for (int i = 0; i < 3; ++i) {
    records.push_back(UserRecord(i, 25));
    input += records.back();
  }
  Scenario s;
  s.name = "Reset";
  s.program = &kQlzero;
  s.arguments = {"USERS"};
  s.before = {{"users/quizlot.usr", input}};
  s.seam = Seam::kHostCall;
  s.leastPoints = 6;
  s.failures = AnInputOutputError;
  s.failed = [=](const FaultedRun& run) {
    const std::string after = run.box.Read("users/quizlot.usr");
    EXPECT_EQ(run.result.shown.find("was not found."), std::string::npos) << run.what;
    EXPECT_EQ(run.result.shown.find("has been reset."), std::string::npos) << run.what;
    bool whole = false;
    for (int done = 0; done <= 3; ++done) {
      std::string expected;
      for (int i = 0; i < 3; ++i) {
        expected += i < done ? ResetUserRecord(records[static_cast<std::size_t>(i)])
                             : records[static_cast<std::size_t>(i)];
      }
      whole = whole || after == expected;
    }
    EXPECT_TRUE(whole) << run.what;
  };
  return s;
}

// What every host call sweep of a file tool asks of a faulted run besides the
// failure stop: each file the run found is as it was or as the run as it is
// leaves it, and a file the run makes holds the start of what one of those
// files holds at the end; and no refusal and no report of a finished job:
// a failed look-up is never taken for a missing file, nor for one that is
// there.
std::function<void(const FaultedRun&)> NothingButTheFailure(const Files& before) {
  return [asFound = WithDirectories(before)](const FaultedRun& run) {
    const Files now = Left(run.box);
    const Files cleanAfter = Left(run.cleanBox);
    const auto bytesIn = [](const Files& files, const std::string& name) {
      const auto at = files.find(name);
      return at == files.end() ? std::optional<std::string>() : at->second;
    };
    std::set<std::string> names;
    for (const Files* files : {&now, &asFound}) {
      for (const auto& [name, bytes] : *files) names.insert(name);
    }
    for (const std::string& name : names) {
      const std::optional<std::string> bytes = bytesIn(now, name);
      if (asFound.count(name) > 0) {
        EXPECT_TRUE(bytes == bytesIn(asFound, name) || bytes == bytesIn(cleanAfter, name))
            << run.what << ": " << name;
        continue;
      }
      bool begun = !bytes.has_value();
      for (const auto& [other, whole] : cleanAfter) {
        begun = begun ||
                (bytes->size() <= whole.size() && whole.compare(0, bytes->size(), *bytes) == 0);
      }
      EXPECT_TRUE(begun) << run.what << ": " << name;
    }
    for (const char* message : {"!!! Error in", "cannot be found", "exists", "was not found",
                                "has been reset", "RECMEND completed"}) {
      EXPECT_EQ(run.result.shown.find(message), std::string::npos)
          << run.what << ": " << message << "\n"
          << run.result.shown;
    }
  };
}

// A file tool's host calls, each failing in turn as an I/O error.
Scenario FileToolHostCalls(const char* name, const Program& program,
                           std::vector<std::string> arguments, const Files& before,
                           std::size_t leastPoints) {
  Scenario s;
  s.name = name;
  s.program = &program;
  s.arguments = std::move(arguments);
  s.before = before;
  s.seam = Seam::kHostCall;
  s.leastPoints = leastPoints;
  s.failures = AnInputOutputError;
  s.failed = NothingButTheFailure(before);
  return s;
}

// QLBUILD's modes and refusals, its files named in another case than on disk
// so that every look-up lists the directory: CREATE never writes over the
// compiled file that is there, REVERSE never over the source that is there,
// and CREATE never says that a source that is there cannot be found.
const std::string kQuestionSource = "First question\r\nSecond question\r\n";
const std::string kOldQuestions = CompiledLine("old one") + CompiledLine("old two");

Scenario QlbuildCreateHostCalls() {
  return FileToolHostCalls("QlbuildCreate", kQlbuild, {"CREATE", "Q.DAT", "SRC.TXT"},
                           {{"src.txt", kQuestionSource}}, 10);
}
Scenario QlbuildCreateOverACompiledFileHostCalls() {
  return FileToolHostCalls("QlbuildCreateOverACompiledFile", kQlbuild,
                           {"CREATE", "Q.DAT", "SRC.TXT"},
                           {{"src.txt", kQuestionSource}, {"q.dat", kOldQuestions}}, 2);
}
Scenario QlbuildCreateWithoutItsSourceHostCalls() {
  return FileToolHostCalls("QlbuildCreateWithoutItsSource", kQlbuild,
                           {"CREATE", "Q.DAT", "SRC.TXT"}, {{"OTHER.TXT", kQuestionSource}}, 2);
}
Scenario QlbuildAppendHostCalls() {
  return FileToolHostCalls("QlbuildAppend", kQlbuild, {"APPEND", "Q.DAT", "SRC.TXT"},
                           {{"src.txt", kQuestionSource}, {"q.dat", kOldQuestions + "piece"}}, 10);
}
Scenario QlbuildReverseHostCalls() {
  return FileToolHostCalls("QlbuildReverse", kQlbuild, {"REVERSE", "Q.DAT", "OUT.TXT"},
                           {{"q.dat", kOldQuestions}}, 10);
}
Scenario QlbuildReverseOverASourceHostCalls() {
  return FileToolHostCalls("QlbuildReverseOverASource", kQlbuild, {"REVERSE", "Q.DAT", "OUT.TXT"},
                           {{"q.dat", kOldQuestions}, {"out.txt", "kept\r\n"}}, 2);
}

// QLZERO without its user file: the clean run says it was not found; a
// failed look-up never does.
Scenario ResetWithoutAUserFileHostCalls() {
  return FileToolHostCalls("ResetWithoutAUserFile", kQlzero, {"USERS"},
                           {{"users/QUIZLOT.OLD", UserRecord(0, 25)}}, 2);
}

// A repair in the current directory, its user file named in another case.
Scenario RepairHereHostCalls() {
  return FileToolHostCalls(
      "RepairHere", kRecmend, {"quizlot.usr"},
      {{"QUIZLOT.USR", UserRecord(0, 25) + UserRecord(1, 7) + UserRecord(2, 25)}}, 10);
}

// GATEBAR's commands on a board whose directories are named in another case
// than on disk. Besides the failure stop, a LOCK may turn the caller away
// (exit 1) with the door's lock as it was. And a failed look-up of the door's
// turn file is taken, for now, as a turn with nothing to wait for (the turn's
// own rule, common/turn_lock.cpp): the run then goes on without the turn and
// must end as it does with it, the turn file aside.
Scenario GatebarHostCalls(const char* name, std::vector<std::string> arguments, const Files& before,
                          int exitCode, std::size_t leastPoints) {
  Scenario s;
  s.name = name;
  s.program = &kGatebar;
  s.arguments = std::move(arguments);
  s.before = before;
  s.exitCode = exitCode;
  s.seam = Seam::kHostCall;
  s.leastPoints = leastPoints;
  s.failures = AnInputOutputError;
  const bool lock = s.arguments[0] == "LOCK";
  s.alsoAllowed = [lock, before](const FaultedRun& run) {
    const Files now = Left(run.box);
    const auto lockNow = now.find(kLockFile);
    const auto lockBefore = before.find(kLockFile);
    const bool lockAsBefore = (lockNow == now.end()) == (lockBefore == before.end()) &&
                              (lockNow == now.end() || lockNow->second == lockBefore->second);
    if (lock && run.result.exitCode == 1 && lockAsBefore) return true;
    return !run.box.Exists("doors/quiz/GATEBAR.TRN") && run.result.exitCode == run.clean.exitCode &&
           run.result.standardOutput == run.clean.standardOutput && now == Left(run.cleanBox);
  };
  s.failed = [before](const FaultedRun& run) {
    // Nothing changes but the lock: it is as the run found it, as the run as
    // it is leaves it, or gone (a stale lock claimed, the caller's not yet in
    // place); and the caller is told his lock is installed only once it is.
    const Files now = Left(run.box);
    const Files found = WithDirectories(before);
    const auto lockIn = [](const Files& files) {
      const auto at = files.find(kLockFile);
      return at == files.end() ? std::optional<std::string>() : at->second;
    };
    const std::optional<std::string> lockNow = lockIn(now);
    EXPECT_TRUE(!lockNow || lockNow == lockIn(found) || lockNow == lockIn(Left(run.cleanBox)))
        << run.what << ": " << lockNow.value_or("");
    Files others = now;
    Files othersFound = found;
    others.erase(kLockFile);
    othersFound.erase(kLockFile);
    EXPECT_EQ(others, othersFound) << run.what;
    if (run.result.standardOutput.find(" installed for user ") != std::string::npos) {
      EXPECT_EQ(lockNow, lockIn(Left(run.cleanBox))) << run.what;
    }
  };
  return s;
}

// The board with its directories in lower case, named in upper case.
Scenario GatebarLockFreeDoorHostCalls() {
  return GatebarHostCalls("GatebarLockFreeDoor", kLockArguments, Board(false, "JOHN SMITH"), 0, 10);
}
Scenario GatebarLockDoorInUseHostCalls() {
  return GatebarHostCalls("GatebarLockDoorInUse", kLockArguments, Board(true, "JOHN SMITH"), 1, 10);
}
Scenario GatebarLockStaleLockHostCalls() {
  return GatebarHostCalls("GatebarLockStaleLock", kLockArguments, Board(true, "SOMEONE ELSE"), 0,
                          10);
}
Scenario GatebarUnlockHostCalls() {
  return GatebarHostCalls("GatebarUnlock", {"UNLOCK", "doors/quiz"}, Board(true, "JOHN SMITH"), 0,
                          10);
}
Scenario GatebarLockWithoutADropFileHostCalls() {
  Files board = Board(false, "JOHN SMITH");
  board.erase("node2/PCBOARD.SYS");
  board["node2"] = kDirectory;
  return GatebarHostCalls("GatebarLockWithoutADropFile", kLockArguments, board, 3, 6);
}
Scenario GatebarLockWithoutANodeTableHostCalls() {
  Files board = Board(true, "JOHN SMITH");
  board.erase("GATEBAR.CFG");
  return GatebarHostCalls("GatebarLockWithoutANodeTable", kLockArguments, board, 2, 6);
}

// ---- The table ---------------------------------------------------------

// A row: scenarios swept one after the other, their checked places' locations
// held to one each across all of them.
struct Sweep {
  const char* name;
  std::vector<Scenario (*)()> scenarios;
};

void PrintTo(const Sweep& sweep, std::ostream* out) { *out << sweep.name; }

std::string SweepName(const ::testing::TestParamInfo<Sweep>& info) { return info.param.name; }

void RunSweep(const Sweep& sweep) {
  test_support::FaultSweep driver;
  for (Scenario (*scenario)() : sweep.scenarios) {
    driver.Run(scenario());
    if (::testing::Test::HasFatalFailure()) return;
  }
}

class FaultSweep : public ::testing::TestWithParam<Sweep> {};

TEST_P(FaultSweep, EveryCheckedOperationFailsInTurn) {
  SKIP_WITHOUT_TEST_SEAM();
  RunSweep(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    AllPrograms, FaultSweep,
    ::testing::Values(Sweep{"QlbuildCreate", {Typical<QlbuildCreate>}},
                      Sweep{"QlbuildAppend", {Typical<QlbuildAppend>}},
                      Sweep{"QlbuildReverse", {Typical<QlbuildReverse>}},
                      Sweep{"QlzeroReset", {Typical<QlzeroReset>}},
                      Sweep{"RecmendSound", {Typical<RecmendSound>}},
                      Sweep{"RecmendDamaged", {Typical<RecmendDamaged>}},
                      Sweep{"GatebarLockFreeDoor", {Typical<GatebarFreeDoor>}},
                      Sweep{"GatebarLockDoorInUse", {Typical<GatebarDoorInUse>}},
                      Sweep{"GatebarLockStaleLock", {Typical<GatebarStaleLock>}},
                      Sweep{"GatebarUnlock", {Typical<GatebarUnlock>}}),
    SweepName);

INSTANTIATE_TEST_SUITE_P(
    EachTool, FaultSweep,
    ::testing::Values(Sweep{"QlbuildEveryMode",
                            {QlbuildCreateEveryStep, QlbuildAppendEveryStep,
                             QlbuildReverseEveryStep}},
                      Sweep{"GatebarEveryCommand",
                            {GatebarLockFreeDoorEveryStep, GatebarLockStaleLockEveryStep,
                             GatebarLockDoorInUseEveryStep, GatebarUnlockEveryStep}},
                      Sweep{"QlzeroFromCron", {QlzeroFromCronEveryStep}},
                      Sweep{"RecmendUserFileWhole", {RecmendEveryStep}}),
    SweepName);

class HostCallFaultSweep : public ::testing::TestWithParam<Sweep> {};

TEST_P(HostCallFaultSweep, EveryHostCallFailsInTurn) {
  SKIP_WITHOUT_TEST_SEAM();
  RunSweep(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    HostCalls, HostCallFaultSweep,
    ::testing::Values(Sweep{"Qlbuild",
                            {QlbuildCreateHostCalls, QlbuildCreateOverACompiledFileHostCalls,
                             QlbuildCreateWithoutItsSourceHostCalls, QlbuildAppendHostCalls,
                             QlbuildReverseHostCalls, QlbuildReverseOverASourceHostCalls}},
                      Sweep{"Reset", {ResetHostCalls, ResetWithoutAUserFileHostCalls}},
                      Sweep{"RepairHere", {RepairHereHostCalls}},
                      Sweep{"Repair", {RepairHostCalls}},
                      Sweep{"Gatebar",
                            {GatebarLockFreeDoorHostCalls, GatebarLockDoorInUseHostCalls,
                             GatebarLockStaleLockHostCalls, GatebarUnlockHostCalls,
                             GatebarLockWithoutADropFileHostCalls,
                             GatebarLockWithoutANodeTableHostCalls}}),
    SweepName);

}  // namespace
}  // namespace fault_sweep
