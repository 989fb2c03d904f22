// Standard output as the standard-output console kind writes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "common/console.h"
#include "common/failure_stop.h"
#include "common/fault_seam.h"
#include "common/file_object.h"
#include "common/tests/layer_fixture.h"
#include "common/tool.h"
#include "tests/support/failure_line.h"
#include "tests/support/test_seam.h"

using namespace qlt;

namespace {

class StandardOutputTest : public LayerTest {};

TEST_F(StandardOutputTest, AFileGetsTheTextIn128ByteBlocksAndAtTheStop) {
  WriteFile("OUT", "");
  ChildOutcome outcome = RunInChild(
      [] {
        WriteText("abc");
        if (!ReadFile("OUT").empty()) _exit(60);
        for (int i = 0; i < 125; ++i) WriteText("x");
        if (ReadFile("OUT").size() != 128) _exit(61);
        WriteNumber(-32768);
        EndLine();
        StopTool(7);
      },
      "OUT");
  EXPECT_EQ(outcome.exitCode, 7);
  EXPECT_EQ(ReadFile("OUT"), "abc" + std::string(125, 'x') + "-32768\r\n");
}

TEST_F(StandardOutputTest, AToolStartedWithoutItsStandardHandlesNeverWritesIntoItsOwnFiles) {
  // Started with standard input and output closed, the files the tool opens
  // next must not take their numbers: the failure line goes nowhere, and the
  // file keeps exactly what the tool wrote to it.
  WriteFile("SOURCE", "line\r\n");
  const auto closeBoth = [] {
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
  };
  ChildOutcome outcome = RunInChild(
      [] {
        FileObject source;
        FileObject target;
        BindFileName(source, "SOURCE");
        BindFileName(target, "TARGET");
        OpenTextForReading(source);
        CreateRecordFile(target, 4);
        WriteRecord(target, "kept");
        WriteText("to standard output");
        FailureStop(101, CallSite::current());
      },
      nullptr, closeBoth);
  EXPECT_EQ(outcome.exitCode, 101);
  EXPECT_EQ(ReadFile("SOURCE"), "line\r\n");
  EXPECT_EQ(ReadFile("TARGET"), "kept");
}

// When the null device cannot be put in a missing handle's place, no file may
// be opened: the run ends at its start by the failure stop, before the tool's
// first step. Its line goes to standard output when that is there.
TEST_F(StandardOutputTest, AMissingHandleThatCannotBeFilledEndsTheRunAtItsStart) {
  SKIP_WITHOUT_TEST_SEAM();
  for (const int missing : {STDIN_FILENO, STDOUT_FILENO}) {
    const ChildOutcome outcome = RunInChild(
        [] {
          FileObject target;
          BindFileName(target, "TARGET");
          CreateRecordFile(target, 4);
          _exit(70);
        },
        nullptr,
        [missing] {
          close(missing);
          SetHostFaultPlan("KeepStandardHandlesOpen.open", 1, ENFILE);
        });
    EXPECT_EQ(outcome.exitCode, 4) << missing;
    EXPECT_FALSE(Exists("TARGET")) << missing;
    if (missing == STDOUT_FILENO) {
      EXPECT_EQ(outcome.output, "");
    } else {
      EXPECT_TRUE(test_support::IsFailureLine(outcome.output, 4)) << outcome.output;
    }
  }
}

TEST_F(StandardOutputTest, ATerminalGetsEachWriteAtOnce) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  ChildOutcome outcome = RunInChild(
      [master] {
        WriteText("hello");
        char got[16] = {};
        if (read(master, got, sizeof got) != 5 || std::string(got) != "hello") _exit(62);
        StopTool(0);
      },
      slave.c_str());
  close(master);
  EXPECT_EQ(outcome.exitCode, 0);
}

// A pseudo-terminal that passes every byte through as it comes: no output
// processing turns a line feed into CR LF.
class RawTerminal {
 public:
  RawTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
    struct termios modes;
    if (slave_ >= 0 && tcgetattr(slave_, &modes) == 0) {
      cfmakeraw(&modes);
      tcsetattr(slave_, TCSANOW, &modes);
    }
  }
  ~RawTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  bool Ready() const { return slave_ >= 0; }
  const char* Name() const { return name_.c_str(); }

  // Everything written to it so far.
  std::string Take() const {
    std::string bytes;
    char chunk[256];
    struct pollfd ready = {master_, POLLIN, 0};
    // The child has ended: what it wrote is waiting already.
    while (poll(&ready, 1, 10) == 1) {
      const ssize_t got = read(master_, chunk, sizeof chunk);
      if (got <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

TEST_F(StandardOutputTest, ATerminalGetsGlyphsSaveTheBytesDosActedOnAndAFileTheBytes) {
  struct Case {
    std::string text;
    std::string onTerminal;
  };
  const Case cases[] = {
      {"Az~", "Az~"},
      {"\x1b[2J", "←[2J"},
      {"\x1b]0;title\x07", "←]0;title\x07"},
      {"\x9b"
       "2J",
       "¢2J"},
      {"\x7f", "⌂"},
      {"\xc2\x9b", "┬¢"},
      {std::string("\0", 1), " "},
      {"\xff", " "},
      {"\x01\x0c\x1a", "☺♀→"},
      {"\xb0\xdb", "░█"},
      {"a\r\nb", "a\r\nb"},
      {"\tc\bd", "\tc\bd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onTerminal);
    const auto write = [&c] {
      WriteText(TextView(reinterpret_cast<const std::uint8_t*>(c.text.data()),
                         static_cast<int>(c.text.size())));
      StopTool(0);
    };
    RawTerminal terminal;
    ASSERT_TRUE(terminal.Ready());
    EXPECT_EQ(RunInChild(write, terminal.Name()).exitCode, 0);
    EXPECT_EQ(terminal.Take(), c.onTerminal);
    WriteFile("OUT", "");
    EXPECT_EQ(RunInChild(write, "OUT").exitCode, 0);
    EXPECT_EQ(ReadFile("OUT"), c.text);
  }
}

TEST_F(StandardOutputTest, AWriteThatCannotPlaceItsBytesFailsWith101) {
  ChildOutcome full = RunInChild(
      [] {
        WriteText("banner");
        _exit(63);
      },
      "/dev/full");
  EXPECT_EQ(full.exitCode, 101);

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[0]);
  ChildOutcome closedPipe = RunInChild(
      [] {
        for (int i = 0; i < 200; ++i) WriteText("data");
        StopTool(0);
      },
      nullptr,
      [&pipeEnds] {
        // As a shell starts a program: the layer itself keeps the signal away.
        signal(SIGPIPE, SIG_DFL);
        dup2(pipeEnds[1], STDOUT_FILENO);
      });
  close(pipeEnds[1]);
  EXPECT_EQ(closedPipe.exitCode, 101);
}

TEST_F(StandardOutputTest, TheFailureLineFollowsTheBufferedText) {
  ChildOutcome outcome = RunInChild([] {
    WriteText("no line end");
    FailureStop(5, CallSite::current());
  });
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_TRUE(test_support::IsFailureLineAfter(outcome.output, "no line end", 5)) << outcome.output;
}

TEST_F(StandardOutputTest, BreakStopsAtTheNextOperationWith255) {
  ChildOutcome outcome = RunInChild([] {
    WriteText("before");
    raise(SIGINT);
    WriteText("after");
    _exit(64);
  });
  EXPECT_EQ(outcome.exitCode, 255);
  EXPECT_EQ(outcome.output, "before");
}

}  // namespace
