// REVERSE: the question source a compiled question file gives back, byte for
// byte, whatever the records hold.
#include <random>
#include <string>

#include "qlbuild/tests/qlbuild_fixture.h"

namespace qlbuild_test {
namespace {

class ReverseTest : public QlbuildTest {};

TEST_F(ReverseTest, EachRecordBecomesOneLineOfItsText) {
  struct Case {
    const char* name;
    std::string compiled;
    std::string source;
    int count;
  } cases[] = {
      {"three compiled records", Stored("one") + Stored("two") + Stored(Repeat('t', 150)),
       "one" + Repeat(' ', 116) + "\r\ntwo" + Repeat(' ', 116) + "\r\n" + Repeat('t', 120) + "\r\n",
       3},
      {"the bytes behind the text are not written", RawRecord(5, "short and more"), "short\r\n", 1},
      {"length 0 is an empty line", RawRecord(0, "ignored") + RawRecord(1, "x"), "\r\nx\r\n", 2},
      {"a length above 120 gives all 120 characters", RawRecord(200, Repeat('L', 120)),
       Repeat('L', 120) + "\r\n", 1},
      {"a length of 255 too", RawRecord(255, Repeat('M', 119) + "m"), Repeat('M', 119) + "m\r\n",
       1},
      {"every byte value comes back unchanged", RawRecord(120, std::string("\0\r\n\x1a\xff", 5)),
       std::string("\0\r\n\x1a\xff", 5) + Repeat('.', 115) + "\r\n", 1},
      {"a trailing piece gives no line", Stored("whole") + Repeat('p', 120),
       "whole" + Repeat(' ', 114) + "\r\n", 1},
  };
  for (const Case& c : cases) {
    test_support::Sandbox fresh;
    test_support::TerminalRun command = Command({"REVERSE", "Q.DAT", "OUT.TXT"});
    command.workingDirectory = fresh.Path();
    fresh.Write("Q.DAT", c.compiled);
    const QlbuildRun run = Run(command);
    EXPECT_TRUE(run.ExitedWith(0)) << c.name;
    EXPECT_EQ(fresh.Read("OUT.TXT"), c.source) << c.name;
    EXPECT_EQ(fresh.Read("Q.DAT"), c.compiled) << c.name;
    EXPECT_EQ(run.screen.rows, Screen({kBanner, "", ProgressRow(c.count)})) << c.name << "\n"
                                                                            << run.screen.Screen();
    EXPECT_EQ(run.standardOutput, "") << c.name;
  }
}

TEST_F(ReverseTest, RandomBytesReverseRecordByRecord) {
  std::mt19937 random(20240613);
  std::string compiled;
  for (int i = 0; i < 40 * 121 + 77; ++i) compiled += static_cast<char>(random() & 0xFF);
  std::string source;
  for (int r = 0; r < 40; ++r) {
    const unsigned char length = static_cast<unsigned char>(compiled[r * 121]);
    source += compiled.substr(r * 121 + 1, length < 120 ? length : 120) + "\r\n";
  }
  sandbox_.Write("RANDOM.DAT", compiled);
  const QlbuildRun run = Run({"REVERSE", "RANDOM.DAT", "OUT.TXT"});
  EXPECT_TRUE(run.ExitedWith(0)) << run.screen.Screen();
  EXPECT_EQ(sandbox_.Read("OUT.TXT"), source);
  EXPECT_EQ(run.screen.rows[2], ProgressRow(40));
}

TEST_F(ReverseTest, ReversingAndCompilingAgainGivesTheSameFile) {
  const std::string source = "What is 2+2?|4\r\n\r\n  padded  \r\n" + Repeat('q', 119) + "Z" +
                             Repeat('r', 30) + "\r\nafter the long one\r\nno line end";
  sandbox_.Write("SRC.TXT", source);
  Run({"CREATE", "FIRST.DAT", "SRC.TXT"});
  Run({"REVERSE", "FIRST.DAT", "BACK.TXT"});
  const QlbuildRun run = Run({"CREATE", "SECOND.DAT", "BACK.TXT"});
  EXPECT_TRUE(run.ExitedWith(0));
  EXPECT_EQ(sandbox_.Read("SECOND.DAT"), sandbox_.Read("FIRST.DAT"));
  EXPECT_EQ(sandbox_.Read("FIRST.DAT").size(), 6u * 121);
}

}  // namespace
}  // namespace qlbuild_test
