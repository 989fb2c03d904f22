#include "common/file_apart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/tests/layer_fixture.h"

namespace {

TextView Name(const char* text) {
  return TextView(reinterpret_cast<const std::uint8_t*>(text), static_cast<int>(std::strlen(text)));
}

class FileApartTest : public LayerTest {};

struct Case {
  const char* name;
  const char* created;  // the name the new file is bound to
  const char* kept;     // the name of the file to keep
};

// Names that lead to the file to keep, however written: the create fails with
// 5 and the file keeps its bytes.
TEST_F(FileApartTest, RefusesToCreateOverTheFileToKeep) {
  WriteFile("WORK.TMP", "precious");
  mkdir("sub", 0755);
  WriteFile("sub/USERS.DAT", "precious");
  ASSERT_EQ(link("sub/USERS.DAT", "LINKED.DAT"), 0);
  const Case cases[] = {
      {"the same name", "WORK.TMP", "WORK.TMP"},
      {"another case", "work.tmp", "WORK.TMP"},
      {"another path", ".\\WORK.TMP", "WORK.TMP"},
      {"a link", "LINKED.DAT", "sub\\users.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildOutcome outcome = RunInChild([&c] {
      FileObject created;
      FileObject kept;
      BindFileName(created, Name(c.created));
      BindFileName(kept, Name(c.kept));
      CreateRecordFileApart(created, 45, kept);
      _exit(70);
    });
    EXPECT_EQ(outcome.exitCode, 5);
    EXPECT_EQ(outcome.output.substr(0, 17), "Runtime error 005");
    EXPECT_EQ(ReadFile("WORK.TMP"), "precious");
    EXPECT_EQ(ReadFile("sub/USERS.DAT"), "precious");
  }
}

// Two files, or a file to keep that is not there: created (or emptied) as
// CreateRecordFile does, open at record 0.
TEST_F(FileApartTest, CreatesBesideAnotherFileOrAMissingOne) {
  WriteFile("USERS.DAT", "kept");
  WriteFile("WORK.TMP", "leftover");
  for (const char* kept : {"USERS.DAT", "MISSING.DAT", "nodir\\USERS.DAT"}) {
    SCOPED_TRACE(kept);
    FileObject created;
    FileObject keep;
    BindFileName(created, "WORK.TMP");
    BindFileName(keep, Name(kept));
    CreateRecordFileApart(created, 4, keep);
    EXPECT_EQ(RecordCount(created), 0u);
    WriteRecord(created, "abcd");
    CloseFileObject(created);
    EXPECT_EQ(ReadFile("WORK.TMP"), "abcd");
    EXPECT_EQ(ReadFile("USERS.DAT"), "kept");
  }
}

}  // namespace
