// A look-up that fails is reported as itself: when the status of a file, or
// the listing of its directory, cannot be had, no tool takes the file for
// missing (nor for one that is there). The run ends by the failure stop with
// the error's number, before anything is written. First the failures the
// test seam makes (an I/O error on one status), then real ones: a directory
// another user may not search, and a name that is a link in a loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/fault_sweep/sweep_support.h"
#include "tests/support/failure_line.h"
#include "tests/support/runner.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_seam.h"

namespace fault_sweep {
namespace {

constexpr char kQlbuildBanner[] = "----- QLBUILD: Quizlot Question Compiler -----";
constexpr char kQlzeroBanner[] = "----- QLZERO: Quizlot User File Reset -----";
constexpr char kGatebarBanner[] = "GATEBAR 1.0 - one caller at a time in a PCBoard 14.x door";

// The screen rows of an 80 by 25 terminal that shows these first rows.
std::vector<std::string> Screen(std::vector<std::string> first) {
  first.resize(25);
  return first;
}

// The programs built for Windows, run under Wine.
bool Windows() { return std::string_view(kQlbuild.path).ends_with(".exe"); }

// The n-th status failing with an I/O error: EIO, or ERROR_IO_DEVICE from the
// Win32 host. The failure line shows it as 162.
std::string NthStatusFails(int n) {
  return std::string(Windows() ? "Stat.CreateFile:" : "Stat.stat:") + std::to_string(n) + ":" +
         std::to_string(Windows() ? 1117 : EIO);
}
constexpr int kGeneralFailure = 162;

struct SeamCase {
  const char* what;
  const Program* program;
  std::vector<std::string> arguments;
  Files before;
  // The status that fails: the n-th of the run.
  int status;
  const char* banner;
};

// The sysop's two screen tools, each status of a file that is there failing
// in turn: the file stays as it was, byte for byte, the screen shows the
// banner alone and standard output the failure line alone.
TEST(LookUps, AStatusThatFailsIsNeverTakenForAMissingFile) {
  SKIP_WITHOUT_TEST_SEAM();
  const std::string compiled = CompiledLine("Kept question one") + CompiledLine("Kept two");
  const std::string source = "A new question\r\n";
  const std::string users = UserRecord(0, 25) + UserRecord(1, 25);
  const SeamCase cases[] = {
      // It used to skip the refusal and write over the compiled file.
      {"CREATE, the compiled file's status",
       &kQlbuild,
       {"CREATE", "Q.DAT", "SRC.TXT"},
       {{"Q.DAT", compiled}, {"SRC.TXT", source}},
       2,
       kQlbuildBanner},
      // It used to say that the source cannot be found.
      {"CREATE, the source's status",
       &kQlbuild,
       {"CREATE", "Q.DAT", "SRC.TXT"},
       {{"SRC.TXT", source}},
       1,
       kQlbuildBanner},
      // It used to skip the refusal and write over the source.
      {"REVERSE, its target's status",
       &kQlbuild,
       {"REVERSE", "Q.DAT", "OUT.TXT"},
       {{"Q.DAT", compiled}, {"OUT.TXT", source}},
       1,
       kQlbuildBanner},
      // It used to say "Userfile:QUIZLOT.USR was not found." and end with 0.
      {"QLZERO, the user file's status", &kQlzero, {}, {{"QUIZLOT.USR", users}}, 1, kQlzeroBanner},
  };
  for (const SeamCase& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::Sandbox box;
    box.Lay(c.before);
    test_support::ProgramRun run;
    run.program = c.program;
    run.arguments = c.arguments;
    run.workingDirectory = box.Path();
    run.environment = {{"QLT_HOST_FAULT", NthStatusFails(c.status)}};
    const test_support::ProgramResult result = test_support::RunProgram(run);
    EXPECT_EQ(result.exitCode, kGeneralFailure);
    EXPECT_TRUE(test_support::IsFailureLine(result.standardOutput, kGeneralFailure))
        << result.standardOutput;
    EXPECT_EQ(result.rows, Screen({c.banner})) << result.shown;
    EXPECT_EQ(box.Contents(), WithDirectories(c.before));
  }
}

// ---- Real faults --------------------------------------------------------

// A run as another Unix user (nobody), through setpriv, without a terminal:
// only root may start one, so without root these tests say SKIPPED.
constexpr int kNobody = 65534;

test_support::ProgramResult RunAsNobody(const Program& program,
                                        const std::vector<std::string>& arguments,
                                        const test_support::Sandbox& box) {
  // A screen tool's rows go to standard error, kept as what it showed.
  static const Program kScreenTool{"SETPRIV", "/usr/bin/setpriv", true};
  static const Program kOutputTool{"SETPRIV", "/usr/bin/setpriv", false};
  test_support::ProgramRun run;
  run.program = program.screenConsole ? &kScreenTool : &kOutputTool;
  run.withoutTerminal = true;
  run.arguments = {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                   "--clear-groups", program.path};
  run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
  run.workingDirectory = box.Path();
  return test_support::RunProgram(run);
}

// A board that nobody may use: every directory open to all, but one.
class NotSearchable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: needs root to run a tool as another user";
    box_.SetMode("", 0777);
  }
  test_support::Sandbox box_;
};

// The user file's directory may be read by its owner alone: nobody can list
// it, so a user file named in another case than on disk cannot be looked for
// there. QLZERO ends with "access denied", not with "was not found".
TEST_F(NotSearchable, QlzeroWhereTheUserFileCannotBeLookedFor) {
  const std::string users = UserRecord(0, 25) + UserRecord(1, 25);
  box_.Write("users/quizlot.usr", users);
  box_.SetMode("users", 0711);
  const test_support::ProgramResult result = RunAsNobody(kQlzero, {"USERS"}, box_);
  box_.SetMode("users", 0755);
  EXPECT_EQ(result.exitCode, 5) << result.standardOutput << result.shown;
  EXPECT_TRUE(test_support::IsFailureLine(result.standardOutput, 5)) << result.standardOutput;
  EXPECT_EQ(result.shown, kQlzeroBanner + std::string("\n"));
  EXPECT_EQ(box_.Read("users/quizlot.usr"), users);
}

// The caller's node directory may not be searched by nobody: GATEBAR cannot
// look for his PCBOARD.SYS there, and ends with "access denied" instead of
// the drop file's "was not found" (exit code 3); the door stays free.
TEST_F(NotSearchable, GatebarWhereTheCallersDropFileCannotBeLookedFor) {
  box_.Write("NODE2/PCBOARD.SYS", DropFile("MARY O'BRIEN", 2));
  box_.SetMode("NODE2/PCBOARD.SYS", 0644);
  box_.MakeDirectory("DOORS/QUIZ");
  box_.SetMode("DOORS", 0777);
  box_.SetMode("DOORS/QUIZ", 0777);
  box_.SetMode("NODE2", 0700);
  const test_support::ProgramResult result =
      RunAsNobody(kGatebar, {"LOCK", "DOORS/QUIZ", "NODE2"}, box_);
  box_.SetMode("NODE2", 0755);
  EXPECT_EQ(result.exitCode, 5) << result.standardOutput;
  EXPECT_TRUE(test_support::IsFailureLineAfter(result.standardOutput,
                                               kGatebarBanner + std::string("\r\n"), 5))
      << result.standardOutput;
  EXPECT_FALSE(box_.Exists("DOORS/QUIZ/GATEBAR.LOK"));
}

// A name that is a symbolic link in a loop is there, as an entry, but leads to
// no file: a tool that probes for it finds it (CREATE refuses to write over
// it), and one that opens it ends by the failure stop with the system's
// number for it (3), where it used to be reported missing.
TEST(LinkLoops, ANameThatIsALinkInALoopIsThereAndCannotBeOpened) {
  struct Case {
    const char* what;
    const Program* program;
    std::vector<std::string> arguments;
    Files before;
    const char* loop;
    int exitCode;
    std::vector<std::string> lines;  // the screen's rows, or standard output's lines
  } cases[] = {
      {"QLZERO's user file", &kQlzero, {}, {}, "QUIZLOT.USR", 3, {kQlzeroBanner}},
      {"QLBUILD's source",
       &kQlbuild,
       {"CREATE", "Q.DAT", "SRC.TXT"},
       {},
       "SRC.TXT",
       3,
       {kQlbuildBanner}},
      {"QLBUILD's compiled file under CREATE",
       &kQlbuild,
       {"CREATE", "Q.DAT", "SRC.TXT"},
       {{"SRC.TXT", "One question\r\n"}},
       "Q.DAT",
       0,
       {kQlbuildBanner, "!!! Error in QLBUILD.EXE !!!", "File: Q.DAT exists, use APPEND instead."}},
      // It used to say "+++ GATEBAR.CFG is not in the current directory +++"
      // and end with 2, leaving the door to whoever held it.
      {"GATEBAR's node table",
       &kGatebar,
       {"LOCK", "DOORS/QUIZ", "NODE2"},
       {{"NODE2/PCBOARD.SYS", DropFile("MARY O'BRIEN", 2)},
        {"DOORS/QUIZ/GATEBAR.LOK", LockLine("JOHN SMITH", 3)}},
       "GATEBAR.CFG",
       3,
       {kGatebarBanner}},
      // It used to say "+++ NODE2\PCBOARD.SYS was not found +++" (3).
      {"GATEBAR's drop file",
       &kGatebar,
       {"LOCK", "DOORS/QUIZ", "NODE2"},
       {{"DOORS/QUIZ", kDirectory}, {"NODE2", kDirectory}},
       "NODE2/PCBOARD.SYS",
       3,
       {kGatebarBanner}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::Sandbox box;
    box.Lay(c.before);
    ASSERT_EQ(symlink(std::string(c.loop).substr(std::string(c.loop).rfind('/') + 1).c_str(),
                      box.PathOf(c.loop).c_str()),
              0);
    test_support::ProgramRun run;
    run.program = c.program;
    run.arguments = c.arguments;
    run.workingDirectory = box.Path();
    const test_support::ProgramResult result = test_support::RunProgram(run);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.shown << result.standardOutput;
    if (c.program->screenConsole) {
      EXPECT_EQ(result.rows, Screen(c.lines)) << result.shown;
      if (c.exitCode == 0) {
        EXPECT_EQ(result.standardOutput, "");
      } else {
        EXPECT_TRUE(test_support::IsFailureLine(result.standardOutput, c.exitCode))
            << result.standardOutput;
      }
    } else {
      EXPECT_TRUE(
          test_support::IsFailureLineAfter(result.standardOutput, Lines(c.lines), c.exitCode))
          << result.standardOutput;
    }
    for (const auto& [name, bytes] : c.before) {
      if (bytes != kDirectory) {
        EXPECT_EQ(box.Read(name), bytes) << name;
      }
    }
    // Nothing was written.
    if (std::string(c.loop) != "Q.DAT") {
      EXPECT_FALSE(box.Exists("Q.DAT"));
    }
  }
}

}  // namespace
}  // namespace fault_sweep
