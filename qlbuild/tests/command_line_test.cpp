// The command line and the refusals: what the sysop sees when QLBUILD will not
// do the job, and that it leaves every file as it was.
#include <map>
#include <string>
#include <vector>

#include "qlbuild/tests/qlbuild_fixture.h"

namespace qlbuild_test {
namespace {

// "Synatx" as the program has always written it, not a typing error here.
const std::vector<std::string> kSyntaxRows = Screen({
    "!!! Synatx Error in QLBUILD.EXE !!!",
    "Syntax: QLBUILD CREATE  Compiled_Questions  Source_File",
    "   or   QLBUILD APPEND  Compiled_Questions  Source_File",
    "   or   QLBUILD REVERSE Compiled_Questions  Source_File",
});

class CommandLineTest : public QlbuildTest {
 protected:
  // Every file of the sandbox with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : sandbox_.Names()) files[name] = sandbox_.Read(name);
    return files;
  }
};

TEST_F(CommandLineTest, ABadCommandLineShowsTheSyntaxAloneAndTouchesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"no arguments", {}},
      {"mode word only", {"CREATE"}},
      {"two arguments", {"CREATE", "Q.DAT"}},
      {"four arguments", {"CREATE", "Q.DAT", "SRC.TXT", "MORE"}},
      {"a word too short", {"CREAT", "Q.DAT", "SRC.TXT"}},
      {"a word too long", {"CREATED", "Q.DAT", "SRC.TXT"}},
      {"a switch", {"/CREATE", "Q.DAT", "SRC.TXT"}},
      {"an unknown word", {"COMPILE", "Q.DAT", "SRC.TXT"}},
      {"a quoted name is two arguments", {"REVERSE", "Q.DAT", "\"MY", "FILE.TXT\""}},
      {"blank arguments are no arguments", {"  ", "\t"}},
  };
  sandbox_.Write("Q.DAT", Stored("kept"));
  sandbox_.Write("SRC.TXT", "kept too\r\n");
  const auto before = Files();
  for (const Case& c : cases) {
    const QlbuildRun run = Run(c.arguments);
    EXPECT_TRUE(run.ExitedWith(0)) << c.name;
    EXPECT_EQ(run.screen.rows, kSyntaxRows) << c.name << "\n" << run.screen.Screen();
    EXPECT_EQ(run.screen.cursorRow, 5) << c.name;
    EXPECT_EQ(run.screen.cursorColumn, 1) << c.name;
    EXPECT_EQ(run.standardOutput, "") << c.name;
    EXPECT_EQ(Files(), before) << c.name;
  }
}

TEST_F(CommandLineTest, TheModeWordIsTakenInAnyCase) {
  const std::string line = "one" + Repeat(' ', 116) + "\r\n";
  struct Case {
    std::vector<std::string> arguments;
    const char* result;  // the file the run writes
    std::string bytes;
  } cases[] = {
      {{"create", "NEW.DAT", "SRC.TXT"}, "NEW.DAT", Stored("one")},
      {{"Create", "NEW.DAT", "SRC.TXT"}, "NEW.DAT", Stored("one")},
      {{"cReAtE", "NEW.DAT", "SRC.TXT"}, "NEW.DAT", Stored("one")},
      {{"append", "Q.DAT", "SRC.TXT"}, "Q.DAT", Stored("one") + Stored("one")},
      {{"Reverse", "Q.DAT", "OUT.TXT"}, "OUT.TXT", line},
  };
  for (const Case& c : cases) {
    test_support::Sandbox fresh;
    fresh.Write("SRC.TXT", "one\r\n");
    fresh.Write("Q.DAT", Stored("one"));
    test_support::TerminalRun command = Command(c.arguments);
    command.workingDirectory = fresh.Path();
    const QlbuildRun run = Run(command);
    EXPECT_TRUE(run.ExitedWith(0)) << c.arguments[0];
    EXPECT_EQ(run.screen.rows, Screen({kBanner, "", ProgressRow(1)})) << c.arguments[0];
    EXPECT_EQ(fresh.Read(c.result), c.bytes) << c.arguments[0];
  }
}

TEST_F(CommandLineTest, ArgumentsAreSplitAtTabsAndOtherControlBytes) {
  sandbox_.Write("SRC.TXT", "one\r\n");
  const QlbuildRun run = Run({"create\tQ.DAT", "SRC.TXT"});
  EXPECT_TRUE(run.ExitedWith(0)) << run.screen.Screen();
  EXPECT_EQ(sandbox_.Read("Q.DAT"), Stored("one"));
}

TEST_F(CommandLineTest, EachRefusalNamesTheFileBelowTheBannerAndTouchesNothing) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // before the run; "/" ends a directory
    std::vector<std::string> arguments;
    std::string fileLine;
  } cases[] = {
      {"CREATE without its source",
       {},
       {"CREATE", "Q.DAT", "SRC.TXT"},
       "File: SRC.TXT cannot be found. Please check spelling"},
      {"APPEND without its source",
       {{"Q.DAT", Stored("q")}},
       {"APPEND", "Q.DAT", "SRC.TXT"},
       "File: SRC.TXT cannot be found. Please check spelling"},
      {"the source is probed first",
       {{"Q.DAT", Stored("q")}},
       {"CREATE", "Q.DAT", "src.txt"},
       "File: src.txt cannot be found. Please check spelling"},
      {"CREATE over a compiled file",
       {{"Q.DAT", Stored("q")}, {"SRC.TXT", "new\r\n"}},
       {"CREATE", "Q.DAT", "SRC.TXT"},
       "File: Q.DAT exists, use APPEND instead."},
      {"names are found whatever their case",
       {{"q.dat", Stored("q")}, {"src.txt", "x"}},
       {"CREATE", "Q.DAT", "SRC.TXT"},
       "File: Q.DAT exists, use APPEND instead."},
      {"a directory is there too",
       {{"QDIR/", ""}, {"SRC.TXT", "x"}},
       {"CREATE", "QDIR", "SRC.TXT"},
       "File: QDIR exists, use APPEND instead."},
      {"REVERSE onto a source",
       {{"Q.DAT", Stored("q")}, {"OUT.TXT", "mine\r\n"}},
       {"REVERSE", "Q.DAT", "OUT.TXT"},
       "File: OUT.TXT exists! Please use another filename."},
      {"REVERSE onto its own compiled file",
       {{"Q.DAT", Stored("q")}},
       {"REVERSE", "Q.DAT", "Q.DAT"},
       "File: Q.DAT exists! Please use another filename."},
      {"REVERSE refuses before it looks for the compiled file",
       {{"OUT.TXT", "mine"}},
       {"REVERSE", "NONE.DAT", "OUT.TXT"},
       "File: OUT.TXT exists! Please use another filename."},
  };
  for (const Case& c : cases) {
    test_support::Sandbox fresh;
    test_support::TerminalRun command = Command(c.arguments);
    command.workingDirectory = fresh.Path();
    for (const auto& [name, bytes] : c.files) {
      if (name.back() == '/') {
        fresh.MakeDirectory(name.substr(0, name.size() - 1));
      } else {
        fresh.Write(name, bytes);
      }
    }
    const QlbuildRun run = Run(command);
    EXPECT_TRUE(run.ExitedWith(0)) << c.name;
    EXPECT_EQ(run.screen.rows, Screen({kBanner, kErrorLine, c.fileLine})) << c.name << "\n"
                                                                          << run.screen.Screen();
    EXPECT_EQ(run.screen.cursorRow, 4) << c.name;
    EXPECT_EQ(run.screen.cursorColumn, 1) << c.name;
    EXPECT_EQ(run.standardOutput, "") << c.name;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.files) {
      names.push_back(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
      if (name.back() != '/') {
        EXPECT_EQ(fresh.Read(name), bytes) << c.name << ": " << name;
      }
    }
    EXPECT_EQ(fresh.Names(), names) << c.name;
  }
}

}  // namespace
}  // namespace qlbuild_test
