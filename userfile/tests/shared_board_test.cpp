// The reset and the repair on a board where several users share directories
// and cron jobs overlap a sysop at the console: runs started together on the
// same user file, or from the same directory, take turns; links and files
// planted at the temporary file's name lead nowhere; anything but a regular
// user file is refused at once. Each test runs the built programs on real
// files (the races on 100,000 records and more) and compares every byte
// afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/failure_line.h"
#include "tests/support/holds.h"
#include "tests/support/runner.h"
#include "tests/support/sandbox.h"
#include "userfile/tests/user_file_bytes.h"

namespace {

using test_support::EndsWithFailureLine;
using test_support::IsFailureLine;
using test_support::Sandbox;
using namespace user_file_bytes;
using Clock = std::chrono::steady_clock;

constexpr char kUserFile[] = "QUIZLOT.USR";
constexpr char kTemporary[] = "$$TEMP$$.$T$";
constexpr char kCompletedLine[] = "-*- RECMEND completed -*-\r\n";
constexpr char kResetLine[] = "File QUIZLOT.USR has been reset.\n";
// A whole number from the environment, or `otherwise`.
long FromEnvironment(const char* name, long otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atol(value) > 0 ? std::atol(value) : otherwise;
}

// Each race runs 20 rounds on user files of 100,000 records and more. Where the
// runs are many times slower (tools/valgrind-tests), it runs fewer rounds on
// smaller files, so that it still ends in its time: QLT_RACE_ROUNDS and
// QLT_RACE_RECORDS say how many.
const int kRounds = static_cast<int>(FromEnvironment("QLT_RACE_ROUNDS", 20));
const std::uint32_t kRecords =
    static_cast<std::uint32_t>(FromEnvironment("QLT_RACE_RECORDS", 100000));

std::string Repeated(const std::string& text, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += text;
  return all;
}

// What a repair of `input` writes on standard output.
std::string RepairOutput(const std::string& input) {
  return Repeated("*** User Record Deleted ***\r\n", DamagedCount(input)) + kCompletedLine;
}

// One run of a tool, started now, with its standard output in a file of the
// logs' sandbox (a repair's lines for 100,000 records would fill a pipe).
class ToolRun {
 public:
  ToolRun(const char* program, const std::string& directory,
          const std::vector<std::string>& arguments, const Sandbox& logs, int timeoutMs = 60000)
      : logs_(logs),
        output_(NextOutputFile()),
        started_(test_support::StartWithoutTerminal(
            Command(program, directory, arguments, logs.PathOf(output_), timeoutMs))) {}

  // Waits for the end; the run's standard output, exit code and the screen's
  // rows (the reset, with no terminal, writes them to standard error).
  struct End {
    bool exited;
    int exitCode;
    std::string output;
    std::string rows;
  };
  End Finish() {
    const test_support::PlainResult result = test_support::FinishRun(started_);
    EXPECT_TRUE(result.exited) << "timed out: " << result.timedOut << ", signal " << result.signal;
    return End{result.exited, result.exitCode, logs_.Read(output_), result.standardError};
  }

 private:
  static test_support::PlainRun Command(const char* program, const std::string& directory,
                                        const std::vector<std::string>& arguments,
                                        const std::string& output, int timeoutMs) {
    test_support::PlainRun run;
    run.program = program;
    run.arguments = arguments;
    run.workingDirectory = directory;
    run.standardOutputFile = output;
    run.timeoutMs = timeoutMs;
    return run;
  }

  static std::string NextOutputFile() {
    static int runs = 0;
    return "out" + std::to_string(++runs);
  }

  const Sandbox& logs_;
  std::string output_;
  test_support::StartedRun started_;
};

ToolRun StartRecmend(const std::string& directory, const std::string& userFile,
                     const Sandbox& logs) {
  return ToolRun(RECMEND_PATH, directory, {userFile}, logs);
}

ToolRun StartQlzero(const std::string& directory, const Sandbox& logs) {
  return ToolRun(QLZERO_PATH, directory, {}, logs);
}

// What a run said it did, from its exit code and its last line.
enum class Said { kDone, kHeldOff, kOther };

// A repair that says it is done wrote exactly the lines for the file it found,
// one of `seen`; one held off by another run's hold wrote the failure line
// alone, with 32.
Said SaidByRepair(const ToolRun::End& end, const std::vector<std::string>& seen,
                  std::size_t* which) {
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (end.exitCode == 0 && end.output == RepairOutput(seen[i])) {
      if (which != nullptr) *which = i;
      return Said::kDone;
    }
  }
  if (end.exitCode == 32 && IsFailureLine(end.output, 32)) return Said::kHeldOff;
  return Said::kOther;
}

Said SaidByReset(const ToolRun::End& end) {
  const std::string& rows = end.rows;
  const bool resetLast =
      rows.size() >= std::strlen(kResetLine) &&
      rows.compare(rows.size() - std::strlen(kResetLine), std::string::npos, kResetLine) == 0;
  if (end.exitCode == 0 && end.output.empty() && resetLast) return Said::kDone;
  if (end.exitCode == 32 && IsFailureLine(end.output, 32) && !resetLast) return Said::kHeldOff;
  return Said::kOther;
}

// How long one repair of `input` takes here, to start a second one during it.
Clock::duration TimeOneRepair(const std::string& input, const Sandbox& logs) {
  Sandbox box;
  box.Write(kUserFile, input);
  const Clock::time_point start = Clock::now();
  StartRecmend(box.Path(), kUserFile, logs).Finish();
  return Clock::now() - start;
}

// The moment of the second start in round `round`: at once, or at one of five
// points spread over the first run.
Clock::duration SecondStart(int round, Clock::duration oneRun) { return oneRun * (round % 6) / 6; }

// Figures for the report: how each round came out.
void Report(const char* test, const std::map<std::string, int>& outcomes) {
  std::cout << test << ":";
  for (const auto& [outcome, rounds] : outcomes) std::cout << " " << outcome << " " << rounds;
  std::cout << " (" << kRounds << " rounds)" << std::endl;
}

const char* Word(Said said) {
  return said == Said::kDone ? "done" : said == Said::kHeldOff ? "held-off" : "OTHER";
}

// Two repairs from one directory, of two user files elsewhere: both use the
// temporary file there, one after the other, and each user file ends repaired
// from its own records, or, held off, as it was.
TEST(RaceTest, TwoRepairsFromOneDirectoryOfTwoUserFilesTakeTurns) {
  const std::string first = Records(kRecords, 7);
  const std::string second = Records(kRecords + 20000, 5);
  Sandbox logs;
  const Clock::duration oneRun = TimeOneRepair(first, logs);
  std::map<std::string, int> outcomes;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Sandbox box;
    box.Write("a/QUIZLOT.USR", first);
    box.Write("b/QUIZLOT.USR", second);
    ToolRun a = StartRecmend(box.Path(), "a\\QUIZLOT.USR", logs);
    std::this_thread::sleep_for(SecondStart(round, oneRun));
    ToolRun b = StartRecmend(box.Path(), "B\\quizlot.usr", logs);
    const Said saidA = SaidByRepair(a.Finish(), {first}, nullptr);
    const Said saidB = SaidByRepair(b.Finish(), {second}, nullptr);
    EXPECT_NE(saidA, Said::kOther);
    EXPECT_NE(saidB, Said::kOther);
    EXPECT_TRUE(box.Read("a/QUIZLOT.USR") == (saidA == Said::kDone ? SoundRecords(first) : first));
    EXPECT_TRUE(box.Read("b/QUIZLOT.USR") ==
                (saidB == Said::kDone ? SoundRecords(second) : second));
    EXPECT_EQ(box.Names(), (std::vector<std::string>{"a", "b"}));
    ++outcomes[std::string(Word(saidA)) + "/" + Word(saidB)];
  }
  Report("two repairs, two files, one directory", outcomes);
}

// A second repair of the same file started during the first: the second waits
// for the first, then repairs what the first made (nothing more to drop), or
// is held off; the file is never left with records lost or mixed.
TEST(RaceTest, ASecondRepairOfTheSameFileWaitsForTheFirst) {
  const std::string input = Records(kRecords, 7);
  const std::string repaired = SoundRecords(input);
  Sandbox logs;
  const Clock::duration oneRun = TimeOneRepair(input, logs);
  std::map<std::string, int> outcomes;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Sandbox box;
    box.Write(kUserFile, input);
    ToolRun first = StartRecmend(box.Path(), kUserFile, logs);
    std::this_thread::sleep_for(SecondStart(round, oneRun));
    ToolRun second = StartRecmend(box.Path(), kUserFile, logs);
    std::size_t seenFirst = 0;
    std::size_t seenSecond = 0;
    const Said saidFirst = SaidByRepair(first.Finish(), {input, repaired}, &seenFirst);
    const Said saidSecond = SaidByRepair(second.Finish(), {input, repaired}, &seenSecond);
    ASSERT_NE(saidFirst, Said::kOther);
    ASSERT_NE(saidSecond, Said::kOther);
    const int done = (saidFirst == Said::kDone ? 1 : 0) + (saidSecond == Said::kDone ? 1 : 0);
    // Whichever went first found the damaged file, the other its repair.
    if (done == 2) {
      EXPECT_EQ(seenFirst + seenSecond, 1u);
    }
    if (done == 1) {
      EXPECT_EQ((saidFirst == Said::kDone ? seenFirst : seenSecond), 0u);
    }
    EXPECT_TRUE(box.Read(kUserFile) == (done > 0 ? repaired : input));
    EXPECT_EQ(box.Names(), std::vector<std::string>{kUserFile});
    ++outcomes[std::string(Word(saidFirst)) + "/" + Word(saidSecond)];
  }
  Report("a repair started during a repair of the same file", outcomes);
}

// A reset and a repair of the same file at once, in either order: whichever
// goes second works on what the first made, so the file ends reset and
// repaired, or only what the one not held off did.
TEST(RaceTest, AResetAndARepairOfTheSameFileTakeTurns) {
  const std::string input = Records(kRecords, 7);
  Sandbox logs;
  const Clock::duration oneRun = TimeOneRepair(input, logs);
  std::map<std::string, int> outcomes;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Sandbox box;
    box.Write(kUserFile, input);
    const bool resetFirst = round % 2 == 0;
    ToolRun firstRun =
        resetFirst ? StartQlzero(box.Path(), logs) : StartRecmend(box.Path(), kUserFile, logs);
    std::this_thread::sleep_for(SecondStart(round / 2, oneRun));
    ToolRun secondRun =
        resetFirst ? StartRecmend(box.Path(), kUserFile, logs) : StartQlzero(box.Path(), logs);
    const ToolRun::End firstEnd = firstRun.Finish();
    const ToolRun::End secondEnd = secondRun.Finish();
    const ToolRun::End& resetEnd = resetFirst ? firstEnd : secondEnd;
    const ToolRun::End& repairEnd = resetFirst ? secondEnd : firstEnd;
    // A reset changes no first byte, so the repair's lines are the same
    // whichever went first.
    const Said reset = SaidByReset(resetEnd);
    const Said repair = SaidByRepair(repairEnd, {input}, nullptr);
    ASSERT_NE(reset, Said::kOther) << resetEnd.output << resetEnd.rows;
    ASSERT_NE(repair, Said::kOther) << repairEnd.output;
    std::string expected = input;
    if (repair == Said::kDone) expected = SoundRecords(expected);
    if (reset == Said::kDone) expected = Cleared(expected);
    EXPECT_TRUE(box.Read(kUserFile) == expected);
    EXPECT_EQ(box.Names(), std::vector<std::string>{kUserFile});
    ++outcomes[std::string(resetFirst ? "reset first " : "repair first ") + "reset " + Word(reset) +
               "/repair " + Word(repair)];
  }
  Report("a reset and a repair of the same file", outcomes);
}

// Links planted at the temporary file's name over and over while repairs run,
// in several cases of its letters, leading to another user's file or nowhere:
// no run ever writes through one, so no target ever changes, and each user
// file ends repaired (a regular file, with its mode) or, when the run saw its
// temporary file taken, as it was.
TEST(RaceTest, LinksPlantedAtTheTemporaryNameDuringRepairsLeadNowhere) {
  const std::string input = Records(kRecords, 7);
  const char* const names[] = {kTemporary, "$$temp$$.$t$", "$$Temp$$.$T$"};
  Sandbox logs;
  std::map<std::string, int> outcomes;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Sandbox box;
    box.Write(kUserFile, input);
    box.SetMode(kUserFile, 0640);
    box.Write("other/PRECIOUS", "another user's");
    box.SetMode("other/PRECIOUS", 0600);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(box.PathOf("other/PRECIOUS").c_str(), 1005, 1005), 0);
    }
    const std::string targets[] = {box.PathOf("other/PRECIOUS"), box.PathOf("other/NOT-THERE")};
    // In odd rounds the planter also takes the exact name from the run, as
    // "ln -sf" would; in even ones it plants there only when it is free.
    const bool takeExactName = round % 2 == 1;
    std::atomic<bool> stop{false};
    std::thread planter([&] {
      for (unsigned i = 0; !stop; ++i) {
        const std::string name = box.PathOf(names[i % 3]);
        if (takeExactName || i % 3 != 0) unlink(name.c_str());
        symlink(targets[i % 2].c_str(), name.c_str());
      }
    });
    const ToolRun::End end = StartRecmend(box.Path(), kUserFile, logs).Finish();
    stop = true;
    planter.join();
    EXPECT_EQ(box.Read("other/PRECIOUS"), "another user's");
    EXPECT_EQ(box.Mode("other/PRECIOUS"), 0600u);
    EXPECT_FALSE(box.Exists("other/NOT-THERE"));
    struct stat info = {};
    ASSERT_EQ(lstat(box.PathOf(kUserFile).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    const bool done = end.exitCode == 0;
    if (done) {
      EXPECT_EQ(end.output, RepairOutput(input));
      EXPECT_TRUE(box.Read(kUserFile) == SoundRecords(input));
    } else {
      EXPECT_TRUE(EndsWithFailureLine(end.output, end.exitCode))
          << end.output.substr(end.output.size() - std::min<std::size_t>(end.output.size(), 80));
      EXPECT_EQ(end.output.find(kCompletedLine), std::string::npos);
      EXPECT_TRUE(box.Read(kUserFile) == input);
    }
    ++outcomes[std::string(takeExactName ? "name taken: " : "name planted: ") +
               (done ? "done" : "failed " + std::to_string(end.exitCode))];
  }
  Report("links planted during repairs", outcomes);
}

// A repair held at the entry of each of its system calls in turn while the
// temporary file's name is taken from it and a link put there, as a user who
// may write the working directory could do at any moment: whichever call the
// swap comes before, no run writes through the link or puts it in the user
// file's place. The user file ends a regular file with its mode, repaired
// only when the run says it is done, and as it was otherwise. The same where
// the file system has no hard links (the seam fails the link as such a file
// system does), so that the run moves its file by name.
TEST(RaceTest, TheTemporaryNameSwappedForALinkBeforeAnyOfARepairsCallsLeadsNowhere) {
  const std::string strace = "/usr/bin/strace";
  ASSERT_EQ(access(strace.c_str(), X_OK), 0) << "strace is not installed (./check installs it)";
  const std::string input = Records(50, 7);
  Sandbox logs;
  struct Way {
    const char* name;
    test_support::Environment environment;
  };
  const Way ways[] = {
      {"linked", {}},
      {"no links", {{"QLT_HOST_FAULT", "Replace.linkat:1:" + std::to_string(EPERM)}}}};
  // Lays the board; a repair of it, or the same under strace into `calls`.
  const auto lay = [&](const Sandbox& box) {
    box.Write(kUserFile, input);
    box.SetMode(kUserFile, 0640);
    box.Write("other/PRECIOUS", "another user's");
  };
  // LeakSanitizer cannot work in a traced run, so it is off in every run here,
  // traced or not, and all of them make the same calls.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string noLeakChecks =
      (options != nullptr && *options != '\0' ? std::string(options) + ":" : "") + "detect_leaks=0";
  const auto repair = [&](const Way& way, const Sandbox& box, const std::string& calls) {
    test_support::PlainRun run;
    run.environment = way.environment;
    run.environment.emplace_back("ASAN_OPTIONS", noLeakChecks);
    run.program = RECMEND_PATH;
    run.arguments = {kUserFile};
    if (!calls.empty()) {
      run.arguments = {"-qq", "-o", calls, RECMEND_PATH, kUserFile};
      run.program = strace;
    }
    run.workingDirectory = box.Path();
    run.standardOutputFile = logs.PathOf("out");
    run.timeoutMs = 60000;
    return run;
  };
  std::map<std::string, int> outcomes;
  for (const Way& way : ways) {
    // The calls of a run alone: strace's log has a line for each, the execve
    // that began it first.
    int callCount = 0;
    {
      Sandbox box;
      lay(box);
      const test_support::PlainResult alone =
          test_support::RunWithoutTerminal(repair(way, box, logs.PathOf("calls")));
      ASSERT_EQ(alone.exitCode, 0);
      const std::string calls = logs.Read("calls");
      callCount = static_cast<int>(std::count(calls.begin(), calls.end(), '\n')) - 1;
      ASSERT_GT(callCount, 10);
    }
    // Taken by removal (as "ln -sf" takes a name), or moved to another name, so
    // that the run's file is still there.
    for (const bool moved : {false, true}) {
      for (int call = 1; call <= callCount; ++call) {
        SCOPED_TRACE(std::string(way.name) +
                     (moved ? ", moved away, held at call " : ", removed, held at call ") +
                     std::to_string(call));
        Sandbox box;
        lay(box);
        test_support::HeldRun run(repair(way, box, ""), call);
        const bool swapped = run.Held() && box.Exists(kTemporary);
        if (swapped) {
          const std::string name = box.PathOf(kTemporary);
          if (moved) {
            ASSERT_EQ(rename(name.c_str(), box.PathOf("moved").c_str()), 0);
          } else {
            ASSERT_EQ(unlink(name.c_str()), 0);
          }
          ASSERT_EQ(
              symlink(box.PathOf(call % 2 == 0 ? "other/PRECIOUS" : "other/NOT-THERE").c_str(),
                      name.c_str()),
              0);
        }
        const test_support::PlainResult end = run.Finish();
        ASSERT_TRUE(end.exited);
        const std::string output = logs.Read("out");
        EXPECT_EQ(box.Read("other/PRECIOUS"), "another user's");
        EXPECT_FALSE(box.Exists("other/NOT-THERE"));
        struct stat info = {};
        ASSERT_EQ(lstat(box.PathOf(kUserFile).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        const bool done = end.exitCode == 0;
        if (done) {
          EXPECT_EQ(output, RepairOutput(input));
          EXPECT_TRUE(box.Read(kUserFile) == SoundRecords(input));
        } else {
          EXPECT_TRUE(EndsWithFailureLine(output, end.exitCode)) << output;
          EXPECT_TRUE(box.Read(kUserFile) == input);
        }
        if (swapped) {
          ++outcomes[std::string(way.name) + (moved ? ", moved: " : ", removed: ") +
                     (done ? "done" : "failed " + std::to_string(end.exitCode))];
        }
      }
    }
  }
  // Figures for the report.
  std::cout << "the temporary name swapped before each call:";
  for (const auto& [outcome, runs] : outcomes) std::cout << " " << outcome << " " << runs;
  std::cout << std::endl;
}

// What stands at the user file's name.
struct SpecialCase {
  const char* name;
  // Makes it at `path`; gives bytes waiting in a named pipe, to be found there
  // unread afterwards.
  std::function<std::string(const Sandbox&, const std::string& path)> make;
};

int MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  EXPECT_EQ(listen(fd, 1), 0);
  return fd;
}

// A named pipe, a device or a socket as the user file, directly or through a
// link: neither tool opens it, reads it or waits on it; each run ends at once
// with 5 and the failure line, and nothing is made or changed.
TEST(SharedBoardTest, AUserFileThatIsNoRegularFileIsRefusedAtOnce) {
  static std::vector<int> keepOpen;
  const SpecialCase cases[] = {
      {"a named pipe without a writer",
       [](const Sandbox&, const std::string& path) {
         EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
         return std::string();
       }},
      {"a named pipe with a writer",
       [](const Sandbox&, const std::string& path) {
         EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
         const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
         keepOpen.push_back(fd);
         const std::string waiting = Records(3);
         EXPECT_EQ(write(fd, waiting.data(), waiting.size()), static_cast<ssize_t>(waiting.size()));
         return waiting;
       }},
      {"a link to /dev/zero",
       [](const Sandbox&, const std::string& path) {
         EXPECT_EQ(symlink("/dev/zero", path.c_str()), 0);
         return std::string();
       }},
      {"a link to a named pipe",
       [](const Sandbox& box, const std::string& path) {
         EXPECT_EQ(mkfifo(box.PathOf("PIPE").c_str(), 0666), 0);
         EXPECT_EQ(symlink(box.PathOf("PIPE").c_str(), path.c_str()), 0);
         return std::string();
       }},
      {"a socket",
       [](const Sandbox&, const std::string& path) {
         keepOpen.push_back(MakeSocket(path));
         return std::string();
       }},
  };
  Sandbox logs;
  for (const SpecialCase& c : cases) {
    for (const bool reset : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (reset ? ", reset" : ", repair"));
      Sandbox box;
      box.MakeDirectory("data");
      const std::string path = box.PathOf("data/QUIZLOT.USR");
      const std::string waiting = c.make(box, path);
      const std::vector<std::string> before = test_support::AllNamesUnder(box.Path());
      const Clock::time_point start = Clock::now();
      const ToolRun::End end =
          (reset ? ToolRun(QLZERO_PATH, box.PathOf("data"), {}, logs, 10000)
                 : ToolRun(RECMEND_PATH, box.Path(), {"data\\QUIZLOT.USR"}, logs, 10000))
              .Finish();
      EXPECT_TRUE(end.exited);
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
      EXPECT_EQ(end.exitCode, 5);
      EXPECT_TRUE(IsFailureLine(end.output, 5)) << end.output;
      EXPECT_EQ(test_support::AllNamesUnder(box.Path()), before);
      if (!waiting.empty()) {
        std::string left(waiting.size() + 1, '\0');
        EXPECT_EQ(read(keepOpen.back(), left.data(), left.size()),
                  static_cast<ssize_t>(waiting.size()));
        EXPECT_EQ(left.substr(0, waiting.size()), waiting);
      }
    }
    for (int fd : keepOpen) close(fd);
    keepOpen.clear();
  }
  // /dev/zero named directly, to the repair: its size says 0, but it is not
  // read at all.
  Sandbox box;
  const ToolRun::End end = ToolRun(RECMEND_PATH, box.Path(), {"/dev/zero"}, logs, 10000).Finish();
  EXPECT_EQ(end.exitCode, 5);
  EXPECT_TRUE(IsFailureLine(end.output, 5)) << end.output;
  EXPECT_TRUE(box.Names().empty());
}

// A user file reached through a symbolic link: the file the link leads to is
// reset in place, or repaired and replaced, and the link stays a link to it.
TEST(SharedBoardTest, AUserFileReachedThroughALinkIsTheFileItLeadsTo) {
  const std::string input = Records(5000, 7);
  Sandbox logs;
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "repair");
    Sandbox box;
    box.Write("games/quizlot/USERS.DAT", input);
    box.SetMode("games/quizlot/USERS.DAT", 0660);
    box.MakeDirectory("bbs");
    ASSERT_EQ(symlink("../games/quizlot/USERS.DAT", box.PathOf("bbs/QUIZLOT.USR").c_str()), 0);
    const ToolRun::End end = (reset ? ToolRun(QLZERO_PATH, box.PathOf("bbs"), {}, logs)
                                    : ToolRun(RECMEND_PATH, box.PathOf("bbs"), {kUserFile}, logs))
                                 .Finish();
    EXPECT_EQ(end.exitCode, 0) << end.output;
    EXPECT_EQ(reset ? SaidByReset(end) : SaidByRepair(end, {input}, nullptr), Said::kDone);
    EXPECT_TRUE(box.Read("games/quizlot/USERS.DAT") ==
                (reset ? Cleared(input) : SoundRecords(input)));
    EXPECT_EQ(box.Mode("games/quizlot/USERS.DAT"), 0660u);
    struct stat info = {};
    ASSERT_EQ(lstat(box.PathOf("bbs/QUIZLOT.USR").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(box.Names("bbs"), std::vector<std::string>{kUserFile});
    EXPECT_EQ(box.Names("games/quizlot"), std::vector<std::string>{"USERS.DAT"});
  }
}

// The same link named from another directory: it leads from the directory it
// stands in, not from the run's, and the repaired file takes the place of the
// file at its end.
TEST(SharedBoardTest, ARelativeLinkNamedFromAnotherDirectoryLeadsFromItsOwn) {
  const std::string input = Records(50, 7);
  Sandbox logs;
  Sandbox box;
  box.Write("games/quizlot/USERS.DAT", input);
  box.MakeDirectory("bbs");
  ASSERT_EQ(symlink("../games/quizlot/USERS.DAT", box.PathOf("bbs/QUIZLOT.USR").c_str()), 0);
  const ToolRun::End end = ToolRun(RECMEND_PATH, box.Path(), {"BBS\\QUIZLOT.USR"}, logs).Finish();
  EXPECT_EQ(end.exitCode, 0) << end.output;
  EXPECT_TRUE(box.Read("games/quizlot/USERS.DAT") == SoundRecords(input));
  struct stat info = {};
  ASSERT_EQ(lstat(box.PathOf("bbs/QUIZLOT.USR").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(box.Names("games/quizlot"), std::vector<std::string>{"USERS.DAT"});
}

// A file held the way a run holds it, for as long as the object lives.
class Hold {
 public:
  explicit Hold(const std::string& path) : fd_(test_support::HoldLikeARun(path)) {
    EXPECT_GE(fd_, 0) << path;
  }
  ~Hold() { Release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A run that finds the user file, or the temporary file, held by another run
// waits about five seconds for it, then ends with 32 having changed nothing;
// when the other run lets go in time, it does its work. The four runs go at
// once, so the test takes one wait.
TEST(SharedBoardTest, ARunWaitsAboutFiveSecondsForAHeldFileThenChangesNothing) {
  const std::string input = Records(2000, 7);
  Sandbox logs;
  Sandbox box;
  for (const char* directory : {"reset", "repair", "temporary", "released"}) {
    box.Write(std::string(directory) + "/QUIZLOT.USR", input);
  }
  box.Write("temporary/$$TEMP$$.$T$", "a live run's records");
  Hold resetHold(box.PathOf("reset/QUIZLOT.USR"));
  Hold repairHold(box.PathOf("repair/QUIZLOT.USR"));
  Hold temporaryHold(box.PathOf("temporary/$$TEMP$$.$T$"));
  Hold releasedHold(box.PathOf("released/QUIZLOT.USR"));
  const std::vector<std::string> before = test_support::AllNamesUnder(box.Path());
  const Clock::time_point start = Clock::now();
  ToolRun reset = StartQlzero(box.PathOf("reset"), logs);
  ToolRun repair = StartRecmend(box.PathOf("repair"), kUserFile, logs);
  ToolRun temporary = StartRecmend(box.PathOf("temporary"), kUserFile, logs);
  ToolRun released = StartRecmend(box.PathOf("released"), kUserFile, logs);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  releasedHold.Release();
  EXPECT_EQ(SaidByRepair(released.Finish(), {input}, nullptr), Said::kDone);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4500));
  EXPECT_EQ(SaidByReset(reset.Finish()), Said::kHeldOff);
  EXPECT_EQ(SaidByRepair(repair.Finish(), {input}, nullptr), Said::kHeldOff);
  EXPECT_EQ(SaidByRepair(temporary.Finish(), {input}, nullptr), Said::kHeldOff);
  // Measured from before the runs began, so never less than their wait.
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(5));
  for (const char* directory : {"reset", "repair", "temporary"}) {
    EXPECT_TRUE(box.Read(std::string(directory) + "/QUIZLOT.USR") == input) << directory;
  }
  EXPECT_TRUE(box.Read("released/QUIZLOT.USR") == SoundRecords(input));
  EXPECT_EQ(box.Read("temporary/$$TEMP$$.$T$"), "a live run's records");
  EXPECT_EQ(test_support::AllNamesUnder(box.Path()), before);
}

// ---- Other users' locks -------------------------------------------------

constexpr uid_t kNobody = 65534;
constexpr uid_t kOwner = 1001;
constexpr uid_t kPlanter = 1002;

// A lock another user takes on a file and keeps, through a program of his own
// (flock(1), or Python's fcntl.lockf), until the object ends.
class OthersLock {
 public:
  OthersLock(uid_t user, const std::string& directory, const std::vector<std::string>& command,
             const Sandbox& logs)
      : logs_(logs), output_("lock" + std::to_string(++locks_)) {
    test_support::PlainRun run;
    run.program = "/usr/bin/setpriv";
    run.arguments = {"--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                     "--clear-groups"};
    run.arguments.insert(run.arguments.end(), command.begin(), command.end());
    run.workingDirectory = directory;
    run.standardOutputFile = logs.PathOf(output_);
    run.timeoutMs = 120000;
    started_ = test_support::StartWithoutTerminal(run);
  }
  ~OthersLock() {
    // Its program and whatever it started, all in the session of its own.
    if (started_.pid > 0) kill(-started_.pid, SIGKILL);
    test_support::FinishRun(started_);
  }
  OthersLock(const OthersLock&) = delete;
  OthersLock& operator=(const OthersLock&) = delete;

  // Whether the lock was taken: its program says so once it holds it.
  bool Taken() const {
    for (int i = 0; i < 1000; ++i) {
      if (logs_.Exists(output_) && logs_.Read(output_) == "held\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Whether its program is still there, holding the lock.
  bool StillHeld() const { return kill(started_.pid, 0) == 0; }

 private:
  static inline int locks_ = 0;
  const Sandbox& logs_;
  std::string output_;
  test_support::StartedRun started_;
};

// The other user's program for each kind of lock, on the file named `path`.
std::vector<std::string> Flock(const char* kind, const std::string& path) {
  // The lock stays with flock itself (-o), not with the command it runs.
  return {"/usr/bin/flock", "-o", "-n", kind, path, "/bin/sh", "-c", "echo held; exec sleep 100"};
}
// A POSIX record lock by lockf: a read lock or a write lock from `start` on
// for `length` bytes (0: to any end).
std::vector<std::string> Lockf(const char* kind, const std::string& path, const char* start,
                               const char* length) {
  return {
      "/usr/bin/python3",
      "-c",
      "import fcntl, sys, time\n"
      "path, kind, start, length = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])\n"
      "f = open(path, 'r+b' if kind == 'write' else 'rb')\n"
      "fcntl.lockf(f, (fcntl.LOCK_EX if kind == 'write' else fcntl.LOCK_SH) | fcntl.LOCK_NB,\n"
      "            length, start)\n"
      "print('held', flush=True)\n"
      "time.sleep(100)\n",
      path,
      kind,
      start,
      length};
}

// The byte a run's hold locks, as lockf takes it.
constexpr char kHoldByte[] = "9223372036854775806";

bool MayStartOtherUsers() {
  return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0 &&
         access("/usr/bin/flock", X_OK) == 0 && access("/usr/bin/python3", X_OK) == 0;
}

struct ReaderCase {
  const char* name;
  std::vector<std::string> (*command)(const std::string& path);
};

// The game's users may read the user file (mode 0644). One of them takes a
// lock on it, of any kind he can, and keeps it: the reset and the repair, run
// by the sysop, neither wait for him nor end with 32. Each does its work at
// once, well within the five seconds a run waits for another run.
TEST(SharedBoardTest, AReadersLockDelaysNeitherTool) {
  if (!MayStartOtherUsers()) {
    GTEST_SKIP() << "SKIPPED: needs root, setpriv, flock and python3 to lock as another user";
  }
  const ReaderCase cases[] = {
      {"flock -s", [](const std::string& path) { return Flock("-s", path); }},
      {"flock -x", [](const std::string& path) { return Flock("-x", path); }},
      {"a read lock on the whole file",
       [](const std::string& path) { return Lockf("read", path, "0", "0"); }},
      {"a read lock on the byte a run's hold locks",
       [](const std::string& path) { return Lockf("read", path, kHoldByte, "1"); }},
  };
  const std::string input = Records(3000, 7);
  Sandbox logs;
  Clock::duration slowest{};
  for (const ReaderCase& c : cases) {
    for (const bool reset : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (reset ? ", reset" : ", repair"));
      Sandbox box;
      box.SetMode("", 0755);
      box.Write("data/QUIZLOT.USR", input);
      box.SetMode("data/QUIZLOT.USR", 0644);
      const std::string data = box.PathOf("data");
      OthersLock reader(kNobody, data, c.command(box.PathOf("data/QUIZLOT.USR")), logs);
      ASSERT_TRUE(reader.Taken());
      const Clock::time_point start = Clock::now();
      const ToolRun::End end =
          (reset ? StartQlzero(data, logs) : StartRecmend(data, kUserFile, logs)).Finish();
      const Clock::duration took = Clock::now() - start;
      slowest = std::max(slowest, took);
      EXPECT_EQ(reset ? SaidByReset(end) : SaidByRepair(end, {input}, nullptr), Said::kDone)
          << end.exitCode << " " << end.output;
      EXPECT_LT(took, std::chrono::seconds(3));
      EXPECT_TRUE(box.Read("data/QUIZLOT.USR") == (reset ? Cleared(input) : SoundRecords(input)));
      EXPECT_EQ(box.Names("data"), std::vector<std::string>{kUserFile});
      EXPECT_TRUE(reader.StillHeld());
    }
  }
  // A figure for the report.
  std::cout << "readers' locks: the slowest of " << 2 * std::size(cases) << " runs took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms"
            << std::endl;
}

// A repair run from a directory that every user may write, where another user
// has planted a file at the temporary file's name and keeps a lock on it. The
// file is not the run's to keep, and a lock that anyone who may read it could
// take (flock, a read lock) does not make it a live run's work file: in a
// directory with the sticky bit (as /tmp) the run may not remove another
// user's file and ends at once with 5, changing nothing; without it the file
// goes and the repair is done. But the planter may write his own file, so his
// write lock on it is a run's hold, as far as any run can tell: the run waits
// the five seconds, then ends with 32, changing nothing. (The manual page
// says not to run the repair from such a directory.)
TEST(SharedBoardTest, ATemporaryFilePlantedInADirectoryEveryoneMayWrite) {
  if (!MayStartOtherUsers()) {
    GTEST_SKIP() << "SKIPPED: needs root, setpriv, flock and python3 to run as other users";
  }
  struct PlantedCase {
    const char* name;
    mode_t directory;
    std::vector<std::string> (*command)(const std::string& path);
    int exitCode;
  };
  const PlantedCase cases[] = {
      {"sticky, flock -x", 01777, [](const std::string& path) { return Flock("-x", path); }, 5},
      {"sticky, a read lock", 01777,
       [](const std::string& path) { return Lockf("read", path, "0", "0"); }, 5},
      {"sticky, the planter's write lock", 01777,
       [](const std::string& path) { return Lockf("write", path, kHoldByte, "1"); }, 32},
      {"not sticky, flock -x", 0777, [](const std::string& path) { return Flock("-x", path); }, 0},
      {"not sticky, a read lock", 0777,
       [](const std::string& path) { return Lockf("read", path, "0", "0"); }, 0},
      {"not sticky, the planter's write lock", 0777,
       [](const std::string& path) { return Lockf("write", path, kHoldByte, "1"); }, 32},
  };
  const std::string input = Records(3000, 7);
  const std::string planted = "the planter's bytes";
  Sandbox logs;
  struct Board {
    std::unique_ptr<Sandbox> box;
    std::unique_ptr<OthersLock> planter;
    std::unique_ptr<ToolRun> run;
  };
  std::vector<Board> boards;
  // The runs go at once, so the test takes one wait.
  const Clock::time_point start = Clock::now();
  for (const PlantedCase& c : cases) {
    Board board;
    board.box = std::make_unique<Sandbox>();
    const Sandbox& box = *board.box;
    box.SetMode("", 0755);
    box.Write("data/QUIZLOT.USR", input);
    box.SetMode("data/QUIZLOT.USR", 0644);
    EXPECT_EQ(chown(box.PathOf("data").c_str(), kOwner, kOwner), 0);
    EXPECT_EQ(chown(box.PathOf("data/QUIZLOT.USR").c_str(), kOwner, kOwner), 0);
    box.MakeDirectory("shared");
    box.SetMode("shared", c.directory);
    box.Write("shared/$$TEMP$$.$T$", planted);
    box.SetMode("shared/$$TEMP$$.$T$", 0644);
    EXPECT_EQ(chown(box.PathOf("shared/$$TEMP$$.$T$").c_str(), kPlanter, kPlanter), 0);
    board.planter = std::make_unique<OthersLock>(
        kPlanter, box.PathOf("shared"), c.command(box.PathOf("shared/$$TEMP$$.$T$")), logs);
    EXPECT_TRUE(board.planter->Taken()) << c.name;
    board.run = std::make_unique<ToolRun>(
        "/usr/bin/setpriv", box.PathOf("shared"),
        std::vector<std::string>{"--reuid=" + std::to_string(kOwner),
                                 "--regid=" + std::to_string(kOwner), "--clear-groups",
                                 RECMEND_PATH, box.PathOf("data/QUIZLOT.USR")},
        logs);
    boards.push_back(std::move(board));
  }
  // Those that wait end last: each is timed to its own end.
  std::vector<std::size_t> order;
  for (const bool waits : {false, true}) {
    for (std::size_t i = 0; i < boards.size(); ++i) {
      if ((cases[i].exitCode == 32) == waits) order.push_back(i);
    }
  }
  for (const std::size_t i : order) {
    const PlantedCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const Sandbox& box = *boards[i].box;
    const ToolRun::End end = boards[i].run->Finish();
    const Clock::duration took = Clock::now() - start;
    EXPECT_EQ(end.exitCode, c.exitCode) << end.output;
    if (c.exitCode == 0) {
      EXPECT_EQ(end.output, RepairOutput(input));
      EXPECT_TRUE(box.Read("data/QUIZLOT.USR") == SoundRecords(input));
      EXPECT_TRUE(box.Names("shared").empty());
    } else {
      EXPECT_TRUE(IsFailureLine(end.output, c.exitCode)) << end.output;
      EXPECT_TRUE(box.Read("data/QUIZLOT.USR") == input);
      EXPECT_EQ(box.Names("shared"), std::vector<std::string>{kTemporary});
      EXPECT_EQ(box.Read("shared/$$TEMP$$.$T$"), planted);
    }
    EXPECT_EQ(box.Names("data"), std::vector<std::string>{kUserFile});
    if (c.exitCode == 32) {
      EXPECT_GE(took, std::chrono::seconds(5));
    } else {
      EXPECT_LT(took, std::chrono::seconds(3));
    }
    EXPECT_TRUE(boards[i].planter->StillHeld());
  }
}

}  // namespace
