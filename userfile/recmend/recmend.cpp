// RECMEND: rewrites a user file without its damaged records. The sound records
// are copied, in their order, into a temporary file in the current directory,
// one line is written for each record dropped, and the temporary file then
// takes the user file's place in one atomic step. At no moment is there no
// complete user file at its path: it is the old file until that step and the
// repaired one after it. The run holds the user file and the temporary file
// from start to end, so that no other run of the reset or the repair works on
// either meanwhile. No banner and no screen control, so all output can be
// redirected.
#include "userfile/recmend/recmend.h"

#include "common/command_line.h"
#include "common/console.h"
#include "common/counted_string.h"
#include "common/file_object.h"
#include "common/held_file.h"
#include "common/long_text.h"
#include "common/tool.h"
#include "userfile/user_record.h"

namespace qlt::userfile::recmend {

namespace {

// The run's settings, filled once from the command line.
struct RepairSettings {
  // The first argument whole, as typed: the user file to repair, in any
  // directory, under any name.
  NameText userFileName;
};

// Always in the current directory, whatever directory the user file lies in.
constexpr char kTemporaryFileName[] = "$$TEMP$$.$T$";

// How long a run waits for another that holds the user file or the temporary
// file: the reset or the repair of a large file, started a moment before.
constexpr int kTurnWaitMilliseconds = 5000;

constexpr char kSyntaxLine[] = "Syntax: RECMEND {name of usr file}";

[[noreturn]] void RefuseMissingArgument() {
  WriteText(kSyntaxLine);
  EndLine();
  StopTool(0);
}

RepairSettings ReadSettings() {
  RepairSettings settings;
  settings.userFileName = ArgumentName(1);
  return settings;
}

constexpr char kRecordDeleted[] = "*** User Record Deleted ***";

// Copies each sound record behind the ones copied before and writes one line
// for each damaged one. The test follows the body, so one record is read
// before any test: a file without a whole record ends at that first read.
// The sound records behind a copied one that the user file's block already
// holds go to the temporary file's block at once, up to the next damaged
// one, each counted and kept as these steps would.
void CopySoundRecords(FileObject& userFile, FileObject& temporaryFile) {
  const std::uint32_t count = RecordCount(userFile);
  std::uint32_t number = 0;
  UserRecord record;
  const CallSite copy = CallSite::current();
  do {
    ReadRecord(userFile, record.bytes);
    const bool keep = IsSoundRecord(record);
    if (keep) WriteRecord(temporaryFile, record.bytes, copy);
    if (!keep) {
      WriteText(kRecordDeleted);
      EndLine();
    }
    ++number;
    if (keep && number != count) {
      number += CopyHeldRecords(userFile, temporaryFile, count - number, IsSoundRecord, copy);
    }
  } while (number != count);
}

void RepairUserFile(const RepairSettings& settings) {
  FileObject userFile;
  FileObject temporaryFile;
  BindFileName(userFile, settings.userFileName);
  BindFileName(temporaryFile, kTemporaryFileName);
  // The user file is read, and the temporary file written, a megabyte at a
  // time.
  UseLargeBlocks(userFile);
  UseLargeBlocks(temporaryFile);
  // Hold the user file, waiting for a run that holds it; only a regular file
  // is repaired.
  HoldBoundFile(userFile, kTurnWaitMilliseconds);
  // Create the temporary file anew and hold it (a leftover one is removed, a
  // live run's waited for) before the user file is opened; never in the user
  // file's place, should the argument name the temporary file, for that
  // would lose every record.
  CreateHeldRecordFile(temporaryFile, UserRecord::kSize, userFile, kTurnWaitMilliseconds);
  OpenRecordFile(userFile, UserRecord::kSize);
  CopySoundRecords(userFile, temporaryFile);
  // Give the temporary file the user file's owner, group and mode, and hand
  // them with the sound records to stable storage, in one flush, before the
  // temporary file is allowed to take the user file's place; then close
  // both. The holds stay.
  TakeAttributesOf(temporaryFile, userFile);
  FlushFileObject(temporaryFile);
  CloseFileObject(temporaryFile);
  CloseFileObject(userFile);
  // Put the temporary file, with the user file's owner, group and mode, in
  // the user file's place in one step, and make the change durable (a flush
  // of the directory). When
  // this fails the user file is as it was and the temporary file holds every
  // sound record.
  ReplaceWithBoundFile(temporaryFile, userFile);
}

constexpr char kCompleted[] = "-*- RECMEND completed -*-";

void ReportCompleted() {
  WriteText(kCompleted);
  EndLine();
}

}  // namespace

// The run, step by step.
void Steps() {
  // Without an argument there is nothing to repair: the syntax line.
  if (ArgumentCount() == 0) RefuseMissingArgument();
  // Take the user file's name from the command line.
  const RepairSettings settings = ReadSettings();
  // Copy the sound records aside, then put them in the user file's place.
  RepairUserFile(settings);
  // Report the repair.
  ReportCompleted();
  StopTool(0);
}

}  // namespace qlt::userfile::recmend

namespace qlt {

int RunRecmend(int argc, char** argv) {
  return RunTool(argc, argv, ConsoleKind::kStandardOutput, userfile::recmend::Steps);
}

}  // namespace qlt
