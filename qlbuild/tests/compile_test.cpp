// CREATE and APPEND: the records a sysop's question source becomes, byte for
// byte, and the progress line while it is compiled.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qlbuild/tests/qlbuild_fixture.h"

namespace qlbuild_test {
namespace {

class CompileTest : public QlbuildTest {};

// Every byte except the three that end a line (13, 10) or the text (26).
std::string EveryCharacterByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    if (b != 13 && b != 10 && b != 26) bytes += static_cast<char>(b);
  }
  return bytes;
}

TEST_F(CompileTest, CreateStoresEachLineFilledOutTo119) {
  const std::string every = EveryCharacterByte();
  const std::string line200 = Repeat('a', 119) + "B" + Repeat('c', 80);
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> records;
  } cases[] = {
      {"an empty source is one empty question", "", {Stored("")}},
      {"Ctrl-Z first is an empty source",
       "\x1a"
       "after\r\n",
       {Stored("")}},
      {"two lines", "one\r\ntwo\r\n", {Stored("one"), Stored("two")}},
      {"a last line without a line end", "one\r\ntwo", {Stored("one"), Stored("two")}},
      {"an empty line at the end counts", "one\r\n\r\n", {Stored("one"), Stored("")}},
      {"blank lines count, blanks are kept",
       "  x  \r\n   \r\n\tq\t\r\n",
       {Stored("  x  "), Stored("   "), Stored("\tq\t")}},
      {"118 characters get one blank", Repeat('m', 118) + "\r\n", {Stored(Repeat('m', 118))}},
      {"119 characters stay as they are",
       Repeat('n', 119) + "\r\n",
       {std::string(1, '\x77') + Repeat('n', 119) + '\0'}},
      {"120 characters stay as they are",
       Repeat('o', 120) + "\r\n",
       {std::string(1, '\x78') + Repeat('o', 120)}},
      {"a long line keeps its first 120, the next line is read normally",
       line200 + "\r\nnext\r\n",
       {Stored(line200), Stored("next", 'B')}},
      {"line feeds alone end lines",
       "ab\ncd\n" + Repeat('z', 130) + "\nlast\n",
       {Stored("ab"), Stored("cd"), Stored(Repeat('z', 130)), Stored("last", 'z')}},
      {"a carriage return alone ends a line", "a\rb\r", {Stored("a"), Stored("b")}},
      {"CR LF LF: the second line feed ends an empty line",
       "a\r\n\nb\r\n",
       {Stored("a"), Stored(""), Stored("b")}},
      {"Ctrl-Z inside a line ends the line and the source",
       "one\r\ntw\x1ao\r\nthree\r\n",
       {Stored("one"), Stored("tw")}},
      {"every byte value is stored unchanged",
       every.substr(0, 120) + "\r\n" + every.substr(120, 120) + "\r\n" + every.substr(240),
       {Stored(every.substr(0, 120)), Stored(every.substr(120, 120)),
        Stored(every.substr(240), every[239])}},
  };
  for (const Case& c : cases) {
    sandbox_.Write("SRC.TXT", c.source);
    const QlbuildRun run = Run({"CREATE", "Q.DAT", "SRC.TXT"});
    std::string expected;
    for (const std::string& record : c.records) expected += record;
    EXPECT_TRUE(run.ExitedWith(0)) << c.name;
    EXPECT_EQ(sandbox_.Read("Q.DAT"), expected) << c.name;
    EXPECT_EQ(sandbox_.Read("SRC.TXT"), c.source) << c.name;
    EXPECT_EQ(run.screen.rows,
              Screen({kBanner, "", ProgressRow(static_cast<long>(c.records.size()))}))
        << c.name << "\n"
        << run.screen.Screen();
    EXPECT_EQ(run.standardOutput, "") << c.name;
    std::remove(sandbox_.PathOf("Q.DAT").c_str());
  }
}

// A question collection as a Linux editor writes it: thousands of lines with
// line feeds alone, some of 119 characters or more, Latin-1 letters, a few
// empty lines; and the same lines with CR LF, LF and CR line ends mixed. Each
// line is one record, and REVERSE gives the lines back with CR LF line ends.
TEST_F(CompileTest, AUnixQuestionCollectionCompilesOneRecordALine) {
  constexpr int kLines = 8658;
  std::mt19937 random(kLines);
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; ++i) {
    std::size_t length = 10 + random() % 100;
    if (i % 7 == 0) length = 119 + random() % 80;
    if (i % 1000 == 999) length = 0;
    std::string line;
    while (line.size() < length) {
      line += random() % 6 == 0 ? static_cast<char>(0xA0 + random() % 0x60)
                                : static_cast<char>(' ' + random() % 95);
    }
    lines.push_back(line);
  }
  // The records by the compiler's rules, with the byte behind a text of 119
  // kept from the last line that had a 120th character; and the lines REVERSE
  // writes, each text of 119 or 120 characters with CR LF.
  std::string compiled;
  std::string reversed;
  char behind = '\0';
  for (const std::string& line : lines) {
    compiled += Stored(line, behind);
    if (line.size() >= 120) behind = line[119];
    std::string text = line.substr(0, 120);
    if (text.size() < 119) text.resize(119, ' ');
    reversed += text + "\r\n";
  }

  // Line ends by turns CR LF, LF, CR: the line after a CR alone ends in CR
  // LF, so even an empty line there gives no LF to join that CR.
  const char* const kTurns[] = {"\r\n", "\n", "\r"};
  struct Case {
    const char* name;
    std::string source;
  } cases[] = {{"line feeds alone", ""}, {"CR LF, LF and CR mixed, no last line end", ""}};
  for (int i = 0; i < kLines; ++i) {
    cases[0].source += lines[i] + "\n";
    cases[1].source += lines[i] + (i + 1 < kLines ? kTurns[i % 3] : "");
  }
  for (const Case& c : cases) {
    sandbox_.Write("SRC.TXT", c.source);
    QlbuildRun run = Run({"CREATE", "Q.DAT", "SRC.TXT"});
    EXPECT_TRUE(run.ExitedWith(0)) << c.name;
    EXPECT_EQ(run.screen.rows[2], ProgressRow(kLines)) << c.name;
    const std::string result = sandbox_.Read("Q.DAT");
    ASSERT_EQ(result.size(), 121u * kLines) << c.name;
    for (int i = 0; i < kLines; ++i) {
      ASSERT_EQ(result.substr(121u * i, 121), compiled.substr(121u * i, 121))
          << c.name << ", line " << i + 1;
    }
    EXPECT_EQ(sandbox_.Read("SRC.TXT"), c.source) << c.name;

    run = Run({"REVERSE", "Q.DAT", "BACK.TXT"});
    EXPECT_TRUE(run.ExitedWith(0)) << c.name;
    EXPECT_EQ(sandbox_.Read("BACK.TXT"), reversed) << c.name;
    std::remove(sandbox_.PathOf("Q.DAT").c_str());
    std::remove(sandbox_.PathOf("BACK.TXT").c_str());
  }
}

// The byte behind a text of 119 characters holds the 120th character of the
// last earlier line of this run that had one, and 0 before any such line.
TEST_F(CompileTest, TheByteBehindA119CharacterTextIsTheLast120thCharacterOfTheRun) {
  const std::string first = Repeat('1', 119) + "X" + "tail";
  const std::string second = Repeat('2', 119) + "Y";
  sandbox_.Write("SRC.TXT", "a\r\n" + first + "\r\nb\r\n" + second + "\r\nc");
  Run({"CREATE", "Q.DAT", "SRC.TXT"});
  EXPECT_EQ(sandbox_.Read("Q.DAT"),
            Stored("a") + Stored(first) + Stored("b", 'X') + Stored(second) + Stored("c", 'Y'));
  // A new run starts again from 0.
  sandbox_.Write("MORE.TXT", "d\r\n");
  Run({"APPEND", "Q.DAT", "MORE.TXT"});
  EXPECT_EQ(sandbox_.Read("Q.DAT").substr(5 * 121), Stored("d"));
}

TEST_F(CompileTest, AppendAddsBehindTheLastWholeRecordAndCountsOnlyItsOwn) {
  std::string ten;
  for (int i = 0; i < 10; ++i)
    ten += RawRecord(119, "old " + std::to_string(i), static_cast<char>(i));
  struct Case {
    const char* name;
    std::string compiled;
    std::string kept;  // what stays in front of the new records
  } cases[] = {
      {"ten records", ten, ten},
      {"an empty compiled file", "", ""},
      {"a trailing piece is written over", ten + Repeat('!', 60), ten},
      {"a piece alone is written over", Repeat('!', 120), ""},
  };
  for (const Case& c : cases) {
    sandbox_.Write("Q.DAT", c.compiled);
    sandbox_.Write("NEW.TXT", "new 1\r\nnew 2\r\nnew 3\r\n");
    const QlbuildRun run = Run({"append", "Q.DAT", "NEW.TXT"});
    EXPECT_TRUE(run.ExitedWith(0)) << c.name;
    EXPECT_EQ(sandbox_.Read("Q.DAT"), c.kept + Stored("new 1") + Stored("new 2") + Stored("new 3"))
        << c.name;
    EXPECT_EQ(run.screen.rows, Screen({kBanner, "", ProgressRow(3)})) << c.name;
    EXPECT_EQ(run.standardOutput, "") << c.name;
  }
}

TEST_F(CompileTest, AppendToAnEmptyFileGivesWhatCreateGives) {
  const std::string source = "q1|a\r\n\r\n" + Repeat('w', 150) + "\r\nlast";
  sandbox_.Write("SRC.TXT", source);
  sandbox_.Write("APPENDED.DAT", "");
  Run({"CREATE", "CREATED.DAT", "SRC.TXT"});
  Run({"APPEND", "APPENDED.DAT", "SRC.TXT"});
  EXPECT_EQ(sandbox_.Read("APPENDED.DAT"), sandbox_.Read("CREATED.DAT"));
  EXPECT_EQ(sandbox_.Read("CREATED.DAT").size(), 4u * 121);
}

// The source is only read, so a read-only one compiles, and stays as it was.
TEST_F(CompileTest, AReadOnlySourceIsCompiled) {
  sandbox_.Write("SRC.TXT", "one\r\n");
  sandbox_.SetMode("SRC.TXT", 0444);
  const QlbuildRun run = Run({"CREATE", "Q.DAT", "SRC.TXT"});
  EXPECT_TRUE(run.ExitedWith(0)) << run.standardOutput;
  EXPECT_EQ(sandbox_.Read("Q.DAT"), Stored("one"));
  EXPECT_EQ(sandbox_.Mode("SRC.TXT") & 0777, 0444u);
}

TEST_F(CompileTest, NamesFollowDosRules) {
  sandbox_.MakeDirectory("quiz");
  sandbox_.Write("quiz/src.txt", "one\r\n");
  const QlbuildRun run = Run({"CREATE", "QUIZ\\Q.DAT", "Quiz/SRC.TXT"});
  EXPECT_TRUE(run.ExitedWith(0)) << run.screen.Screen();
  // The new file takes the name as typed, in the directory found for it.
  EXPECT_EQ(sandbox_.Names("quiz"), (std::vector<std::string>{"Q.DAT", "src.txt"}));
  EXPECT_EQ(sandbox_.Read("quiz/Q.DAT"), Stored("one"));
}

// A count past 16 bits: 100,000 lines, 100,000 records, and back.
TEST_F(CompileTest, ACountPast16BitsIsNotCut) {
  constexpr int kLines = 100000;
  std::string source;
  std::string reversed;
  for (int i = 1; i <= kLines; ++i) {
    const std::string line = "Question " + std::to_string(i);
    source += line + "\r\n";
    reversed += line + Repeat(' ', 119 - line.size()) + "\r\n";
  }
  sandbox_.Write("SRC.TXT", source);
  QlbuildRun run = Run({"CREATE", "Q.DAT", "SRC.TXT"});
  EXPECT_EQ(run.screen.rows[2], ProgressRow(kLines));
  const std::string compiled = sandbox_.Read("Q.DAT");
  ASSERT_EQ(compiled.size(), 121u * kLines);
  EXPECT_EQ(compiled.substr(121u * (kLines - 1)), Stored("Question 100000"));

  run = Run({"REVERSE", "Q.DAT", "BACK.TXT"});
  EXPECT_EQ(run.screen.rows[2], ProgressRow(kLines));
  EXPECT_EQ(sandbox_.Read("BACK.TXT"), reversed);
}

TEST_F(CompileTest, WithoutATerminalTheScreenGoesToStandardError) {
  sandbox_.Write("SRC.TXT", "one\r\ntwo\r\n");
  test_support::PlainRun command;
  command.program = QLBUILD_PATH;
  command.arguments = {"CREATE", "Q.DAT", "SRC.TXT"};
  command.workingDirectory = sandbox_.Path();
  const test_support::PlainResult run = test_support::RunWithoutTerminal(command);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardOutput, "");
  EXPECT_EQ(run.standardError, std::string(kBanner) + "\n" + ProgressRow(2) + "\n");
  EXPECT_EQ(sandbox_.Read("Q.DAT"), Stored("one") + Stored("two"));
}

// A link to another user's file put at the name of the file a run is to make,
// before each of the run's system calls in turn, as a user who may write the
// directory could do at any moment: CREATE's compiled file, REVERSE's source.
// Whenever it comes, the run never writes through it: put there before the
// run looked, it is refused as a file that exists; put there after the look,
// the run ends with 5 at the create. The link and its target stay as they
// were.
TEST_F(CompileTest, ALinkPutAtTheNameOfTheNewFileIsNeverWrittenThrough) {
  const std::string strace = "/usr/bin/strace";
  ASSERT_EQ(access(strace.c_str(), X_OK), 0) << "strace is not installed (./check installs it)";
  struct NewFileCase {
    const char* mode;
    const char* made;    // the file the run makes
    const char* exists;  // the refusal when it is there before the look
  };
  const NewFileCase cases[] = {
      {"CREATE", "Q.DAT", "File: Q.DAT exists, use APPEND instead."},
      {"REVERSE", "BACK.TXT", "File: BACK.TXT exists! Please use another filename."},
  };
  // LeakSanitizer cannot work in a traced run, so it is off in every run here,
  // traced or not, and all of them make the same calls.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string noLeakChecks =
      (options != nullptr && *options != '\0' ? std::string(options) + ":" : "") + "detect_leaks=0";
  for (const NewFileCase& c : cases) {
    const auto lay = [&](const test_support::Sandbox& box) {
      box.Write("SRC.TXT", "one\r\ntwo\r\n");
      box.Write("Q.DAT", Stored("one") + Stored("two"));
      if (std::string(c.mode) == "CREATE") box.Remove("Q.DAT");
      box.Write("other/PRECIOUS", "another user's");
    };
    const auto command = [&](const test_support::Sandbox& box, const std::string& calls) {
      test_support::PlainRun run;
      run.environment = {{"ASAN_OPTIONS", noLeakChecks}};
      run.program = QLBUILD_PATH;
      run.arguments = {c.mode, "Q.DAT", std::string(c.mode) == "CREATE" ? "SRC.TXT" : "BACK.TXT"};
      if (!calls.empty()) {
        run.arguments.insert(run.arguments.begin(), {"-qq", "-o", calls, QLBUILD_PATH});
        run.program = strace;
      }
      run.workingDirectory = box.Path();
      return run;
    };
    // The calls of a run alone: strace's log has a line for each, the execve
    // that began it first.
    int callCount = 0;
    {
      test_support::Sandbox box;
      lay(box);
      const test_support::PlainResult alone =
          test_support::RunWithoutTerminal(command(box, sandbox_.PathOf("calls")));
      ASSERT_EQ(alone.exitCode, 0) << c.mode;
      const std::string calls = sandbox_.Read("calls");
      callCount = static_cast<int>(std::count(calls.begin(), calls.end(), '\n')) - 1;
      ASSERT_GT(callCount, 10);
    }
    int refused = 0;
    int stopped = 0;
    for (int call = 1; call <= callCount; ++call) {
      SCOPED_TRACE(std::string(c.mode) + ", held at call " + std::to_string(call));
      test_support::Sandbox box;
      lay(box);
      test_support::HeldRun run(command(box, ""), call);
      const std::string name = box.PathOf(c.made);
      const bool planted =
          run.Held() && symlink(box.PathOf("other/PRECIOUS").c_str(), name.c_str()) == 0;
      const test_support::PlainResult end = run.Finish();
      ASSERT_TRUE(end.exited);
      EXPECT_EQ(box.Read("other/PRECIOUS"), "another user's");
      if (!planted) continue;
      struct stat info = {};
      ASSERT_EQ(lstat(name.c_str(), &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode));
      const bool wasRefused =
          end.exitCode == 0 && end.standardError.find(c.exists) != std::string::npos;
      const bool wasStopped = end.exitCode == 5 && IsFailureLine(end.standardOutput, 5);
      EXPECT_TRUE(wasRefused || wasStopped) << end.exitCode << " " << end.standardOutput;
      refused += wasRefused ? 1 : 0;
      stopped += wasStopped ? 1 : 0;
    }
    // Both come: the look and the create are apart.
    EXPECT_GT(refused, 0) << c.mode;
    EXPECT_GT(stopped, 0) << c.mode;
  }
}

}  // namespace
}  // namespace qlbuild_test
