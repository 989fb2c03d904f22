// Every failure a file operation can report, each ending the tool by the
// failure stop with its error number, and what the failure leaves on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "common/failure_stop.h"
#include "common/fault_seam.h"
#include "common/file_object.h"
#include "common/tests/layer_fixture.h"
#include "tests/support/failure_line.h"
#include "tests/support/test_seam.h"

using namespace qlt;

namespace {

class FileErrorsTest : public LayerTest {
 protected:
  // Runs `body` in a child and gives the exit code; a body that comes through
  // ends with 0.
  static int ExitCodeOf(const std::function<void()>& body) { return RunInChild(body).exitCode; }
};

FileObject Bound(const char* name) {
  FileObject file;
  BindFileName(file, TextView(reinterpret_cast<const std::uint8_t*>(name),
                              static_cast<int>(std::char_traits<char>::length(name))));
  return file;
}

TEST_F(FileErrorsTest, TheReadOnlyAttributeHoldsAlsoForRoot) {
  WriteFile("RO.DAT", std::string(90, 'r'));
  MakeReadOnly("RO.DAT");
  struct Case {
    const char* what;
    std::function<void()> body;
    int exitCode;
  } cases[] = {
      {"record open",
       [] {
         FileObject f = Bound("RO.DAT");
         OpenRecordFile(f, 45);
       },
       5},
      {"text read",
       [] {
         FileObject f = Bound("RO.DAT");
         OpenTextForReading(f);
         CountedString<5> t;
         ReadTextLine(f, t);
         if (t.length != 5) _exit(9);
       },
       0},
      {"text create",
       [] {
         FileObject f = Bound("RO.DAT");
         CreateTextFile(f);
       },
       5},
      {"record create",
       [] {
         FileObject f = Bound("ro.dat");
         CreateRecordFile(f, 45);
       },
       5},
      {"delete",
       [] {
         FileObject f = Bound("RO.DAT");
         DeleteBoundFile(f);
       },
       5},
      {"replace onto it",
       [] {
         FileObject f = Bound("OTHER");
         CreateRecordFile(f, 45);
         CloseFileObject(f);
         ReplaceWithBoundFile(f, Bound("RO.DAT"));
       },
       5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExitCodeOf(c.body), c.exitCode) << c.what;
    EXPECT_EQ(ReadFile("RO.DAT"), std::string(90, 'r')) << c.what;
  }
}

TEST_F(FileErrorsTest, ADirectoryIsNoFile) {
  mkdir("SUB", 0755);
  std::function<void()> bodies[] = {
      [] {
        FileObject f = Bound("SUB");
        OpenTextForReading(f);
      },
      [] {
        FileObject f = Bound("sub");
        OpenRecordFile(f, 45);
      },
      [] {
        FileObject f = Bound("SUB");
        CreateTextFile(f);
      },
      [] {
        FileObject f = Bound("SUB");
        CreateRecordFile(f, 121);
      },
      [] {
        FileObject f = Bound("SUB");
        DeleteBoundFile(f);
      },
  };
  for (const auto& body : bodies) EXPECT_EQ(ExitCodeOf(body), 5);
  struct stat info;
  EXPECT_EQ(stat("SUB", &info), 0);
}

TEST_F(FileErrorsTest, MissingFilesAndDirectories) {
  struct Case {
    const char* what;
    std::function<void()> body;
    int exitCode;
  } cases[] = {
      {"text open",
       [] {
         FileObject f = Bound("NONE.TXT");
         OpenTextForReading(f);
       },
       2},
      {"record open",
       [] {
         FileObject f = Bound("NONE.DAT");
         OpenRecordFile(f, 45);
       },
       2},
      {"text open, no dir",
       [] {
         FileObject f = Bound("NODIR\\X.TXT");
         OpenTextForReading(f);
       },
       3},
      {"create, no dir",
       [] {
         FileObject f = Bound("NODIR\\X.TXT");
         CreateTextFile(f);
       },
       3},
      {"record create, drive",
       [] {
         FileObject f = Bound("D:\\X.DAT");
         CreateRecordFile(f, 45);
       },
       3},
      {"delete",
       [] {
         FileObject f = Bound("NONE.TXT");
         DeleteBoundFile(f);
       },
       2},
      {"delete, no dir",
       [] {
         FileObject f = Bound("NODIR\\NONE.TXT");
         DeleteBoundFile(f);
       },
       3},
      {"rename",
       [] {
         FileObject f = Bound("NONE.TXT");
         RenameBoundFile(f, "NEW.TXT");
       },
       2},
      {"rename into no dir",
       [] {
         FileObject f = Bound("HERE.TXT");
         CreateTextFile(f);
         CloseFileObject(f);
         RenameBoundFile(f, "NODIR\\NEW.TXT");
       },
       3},
  };
  for (const Case& c : cases) EXPECT_EQ(ExitCodeOf(c.body), c.exitCode) << c.what;
  EXPECT_FALSE(Exists("X.TXT"));
}

TEST_F(FileErrorsTest, MisusedFileObjects) {
  struct Case {
    const char* what;
    std::function<void()> body;
    int exitCode;
  } cases[] = {
      {"open unbound",
       [] {
         FileObject f;
         OpenTextForReading(f);
       },
       102},
      {"create unbound",
       [] {
         FileObject f;
         CreateRecordFile(f, 45);
       },
       102},
      {"close closed",
       [] {
         FileObject f = Bound("A.TXT");
         CloseFileObject(f);
       },
       103},
      {"record ops on text",
       [] {
         FileObject f = Bound("A.TXT");
         CreateTextFile(f);
         RecordCount(f);
       },
       103},
      {"seek closed",
       [] {
         FileObject f = Bound("A.TXT");
         SeekRecord(f, 0);
       },
       103},
      {"read text written",
       [] {
         FileObject f = Bound("A.TXT");
         CreateTextFile(f);
         CountedString<5> t;
         ReadText(f, t);
       },
       104},
      {"end test closed",
       [] {
         FileObject f = Bound("A.TXT");
         AtTextEnd(f);
       },
       104},
      {"write text read",
       [] {
         FileObject f = Bound("A.TXT");
         CreateTextFile(f);
         CloseFileObject(f);
         OpenTextForReading(f);
         WriteText(f, "x");
       },
       105},
      {"write text on records",
       [] {
         FileObject f = Bound("A.TXT");
         CreateRecordFile(f, 45);
         EndLine(f);
       },
       105},
  };
  for (const Case& c : cases) EXPECT_EQ(ExitCodeOf(c.body), c.exitCode) << c.what;
}

TEST_F(FileErrorsTest, TooManyOpenFilesFailsWith4) {
  WriteFile("A.TXT", "a");
  EXPECT_EQ(ExitCodeOf([] {
              // Use up every handle the process may have.
              struct rlimit few = {64, 64};
              setrlimit(RLIMIT_NOFILE, &few);
              for (int i = 0; i < 100000 && open("A.TXT", O_RDONLY) >= 0; ++i) {
              }
              FileObject f = Bound("A.TXT");
              OpenTextForReading(f);
            }),
            4);
}

TEST_F(FileErrorsTest, RenameNeverReplacesAFile) {
  WriteFile("OLD.TXT", "old");
  WriteFile("taken.txt", "taken");
  EXPECT_EQ(ExitCodeOf([] {
              FileObject f = Bound("OLD.TXT");
              RenameBoundFile(f, "taken.txt");
            }),
            5);
  EXPECT_EQ(ExitCodeOf([] {
              FileObject f = Bound("OLD.TXT");
              RenameBoundFile(f, "TAKEN.TXT");
            }),
            5);
  EXPECT_EQ(ReadFile("OLD.TXT"), "old");
  EXPECT_EQ(ReadFile("taken.txt"), "taken");
  FileObject file = Bound("old.txt");
  RenameBoundFile(file, "New.Txt");
  EXPECT_EQ(ReadFile("New.Txt"), "old");
  EXPECT_FALSE(Exists("OLD.TXT"));
  // The object is bound to the new name.
  DeleteBoundFile(file);
  EXPECT_FALSE(Exists("New.Txt"));
}

TEST_F(FileErrorsTest, ReplaceTakesTheTargetsPlaceAtomically) {
  WriteFile("TARGET.DAT", "old");
  WriteFile("$$TEMP$$.$T$", "new");
  FileObject file = Bound("$$TEMP$$.$T$");
  ReplaceWithBoundFile(file, Bound("target.dat"));
  EXPECT_EQ(ReadFile("TARGET.DAT"), "new");
  EXPECT_FALSE(Exists("$$TEMP$$.$T$"));
  EXPECT_FALSE(Exists("target.dat"));
}

TEST_F(FileErrorsTest, AWriteThatDoesNotFitFailsWith101) {
  // /dev/full takes no byte: a record write fails at once, a text write when
  // its buffer is handed over, at the latest on closing.
  EXPECT_EQ(ExitCodeOf([] {
              FileObject f = Bound("/dev/full");
              CreateRecordFile(f, 45);
              std::uint8_t record[45] = {};
              WriteRecord(f, record);
            }),
            101);
  EXPECT_EQ(ExitCodeOf([] {
              FileObject f = Bound("/DEV/FULL");
              CreateTextFile(f);
              WriteText(f, "short");
              CloseFileObject(f);
            }),
            101);
}

TEST_F(FileErrorsTest, AFullDiskFailsWith101AndKeepsWhatWasWritten) {
  const test_support::SmallDisk small(*sandbox_, "disk", 16);
  if (!small.Mounted()) GTEST_SKIP() << small.Why();
  std::string name = directory_ + "/disk/FULL.DAT";
  ChildOutcome outcome = RunInChild([&name] {
    FileObject f;
    BindFileName(f, TextView(reinterpret_cast<const std::uint8_t*>(name.data()),
                             static_cast<int>(name.size())));
    CreateRecordFile(f, 45);
    std::uint8_t record[45];
    for (int i = 0; i < 45; ++i) record[i] = static_cast<std::uint8_t>('a' + i % 26);
    for (int i = 0; i < 100000; ++i) WriteRecord(f, record);
  });
  std::string written = ReadFile(name);
  EXPECT_EQ(outcome.exitCode, 101);
  EXPECT_TRUE(test_support::IsFailureLine(outcome.output, 101)) << outcome.output;
  EXPECT_GE(written.size(), 45u * 300);
  EXPECT_EQ(written.substr(0, 45), std::string("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrs"));
}

TEST_F(FileErrorsTest, AReadOnlyFileSystemFailsWith150) {
  const test_support::SmallDisk small(*sandbox_, "ro", 16);
  if (!small.Mounted()) GTEST_SKIP() << small.Why();
  const std::string disk = directory_ + "/ro";
  WriteFile(disk + "/DATA.DAT", std::string(45, 'd'));
  small.MakeReadOnly();
  std::string file = disk + "/DATA.DAT";
  std::string fresh = disk + "/NEW.TXT";
  int openCode = ExitCodeOf([&file] {
    FileObject f;
    BindFileName(f, TextView(reinterpret_cast<const std::uint8_t*>(file.data()),
                             static_cast<int>(file.size())));
    OpenRecordFile(f, 45);
  });
  int createCode = ExitCodeOf([&fresh] {
    FileObject f;
    BindFileName(f, TextView(reinterpret_cast<const std::uint8_t*>(fresh.data()),
                             static_cast<int>(fresh.size())));
    CreateTextFile(f);
  });
  EXPECT_EQ(openCode, 150);
  EXPECT_EQ(createCode, 150);
}

TEST_F(FileErrorsTest, RenameToAnotherDeviceFailsWith17) {
  struct stat here;
  struct stat shm;
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "/dev/shm is not another device here";
  }
  WriteFile("MOVE.TXT", "stay");
  std::string target = "/dev/shm/qlt-move-" + std::to_string(getpid());
  EXPECT_EQ(ExitCodeOf([&target] {
              FileObject f = Bound("MOVE.TXT");
              RenameBoundFile(f, TextView(reinterpret_cast<const std::uint8_t*>(target.data()),
                                          static_cast<int>(target.size())));
            }),
            17);
  WriteFile(target, "there");
  EXPECT_EQ(ExitCodeOf([&target] {
              FileObject f = Bound("MOVE.TXT");
              FileObject there;
              BindFileName(there, TextView(reinterpret_cast<const std::uint8_t*>(target.data()),
                                           static_cast<int>(target.size())));
              ReplaceWithBoundFile(f, there);
            }),
            17);
  EXPECT_EQ(ReadFile("MOVE.TXT"), "stay");
  EXPECT_EQ(ReadFile(target), "there");
  unlink(target.c_str());
}

TEST_F(FileErrorsTest, TheFailureLineNamesTheNumberAndAFixedPlace) {
  auto failAt = [](int number) { return [number] { FailureStop(number, CallSite::current()); }; };
  ChildOutcome two = RunInChild(failAt(2));
  ChildOutcome again = RunInChild(failAt(2));
  ChildOutcome big = RunInChild(failAt(162));
  EXPECT_EQ(two.exitCode, 2);
  EXPECT_EQ(big.exitCode, 162);
  EXPECT_TRUE(test_support::IsFailureLine(two.output, 2)) << two.output;
  EXPECT_EQ(two.output, again.output);
  EXPECT_TRUE(test_support::IsFailureLine(big.output, 162)) << big.output;
}

TEST_F(FileErrorsTest, EachCheckedPlaceHasItsOwnLocation) {
  WriteFile("A.TXT", "");
  ChildOutcome first = RunInChild([] {
    FileObject f = Bound("NONE");
    OpenTextForReading(f);
  });
  ChildOutcome second = RunInChild([] {
    FileObject f = Bound("NONE");
    OpenTextForReading(f);
  });
  EXPECT_EQ(first.exitCode, 2);
  EXPECT_NE(first.output, second.output);
  EXPECT_EQ(first.output.substr(0, 21), second.output.substr(0, 21));
}

// Creating over an existing file reads its status to know whether it is a
// file to empty; when that fails, the create fails with the error, and the
// file is left as it was rather than taken for an empty one.
TEST_F(FileErrorsTest, ACreateThatCannotTellWhatItFoundFails) {
  SKIP_WITHOUT_TEST_SEAM();
  WriteFile("OLD.DAT", std::string(90, 'o'));
  const ChildOutcome outcome = RunInChild([] {
    SetHostFaultPlan("Create.fstat", 1, EIO);
    FileObject f = Bound("OLD.DAT");
    CreateRecordFile(f, 45);
    _exit(70);
  });
  EXPECT_EQ(outcome.exitCode, 162);
  EXPECT_TRUE(test_support::IsFailureLine(outcome.output, 162)) << outcome.output;
  EXPECT_EQ(ReadFile("OLD.DAT"), std::string(90, 'o'));
}

TEST_F(FileErrorsTest, TheSeamFailsTheChosenCheckedOperation) {
  SKIP_WITHOUT_TEST_SEAM();
  WriteFile("IN.TXT", "a\r\nb\r\n");
  auto run = [] {
    FileObject in = Bound("IN.TXT");
    FileObject out = Bound("OUT.DAT");
    OpenTextForReading(in);     // 1
    CreateRecordFile(out, 45);  // 2
    std::uint8_t record[45] = {};
    CountedString<10> line;
    ReadTextLine(in, line);    // 3
    WriteRecord(out, record);  // 4
    CloseFileObject(out);      // 5
  };
  struct Case {
    long operation;
    int error;
    bool outExists;
    std::size_t outSize;
  } cases[] = {{1, 2, false, 0},
               {2, 150, false, 0},
               {4, 101, true, 0},
               {5, 162, true, 45},
               {6, 5, true, 45}};
  for (const Case& c : cases) {
    unlink("OUT.DAT");
    int code = ExitCodeOf([&] {
      SetFaultPlan(c.operation, c.error);
      run();
    });
    EXPECT_EQ(code, c.operation == 6 ? 0 : c.error) << c.operation;
    EXPECT_EQ(Exists("OUT.DAT"), c.outExists) << c.operation;
    if (c.outExists) {
      EXPECT_EQ(ReadFile("OUT.DAT").size(), c.outSize) << c.operation;
    }
  }
}

}  // namespace
