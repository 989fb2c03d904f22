// QLZERO: sets the three reset fields of every record of the Quizlot user file
// to zero, in place, and reports on the screen. Told the directory that holds
// the user file, or nothing for the current directory. No other byte of the
// file changes, nor its length. The run holds the user file from start to end,
// so that no other run of the reset or the repair works on it meanwhile.
#include "userfile/qlzero/qlzero.h"

#include "common/command_line.h"
#include "common/console.h"
#include "common/counted_string.h"
#include "common/file_object.h"
#include "common/held_file.h"
#include "common/long_text.h"
#include "common/tool.h"
#include "userfile/user_record.h"

namespace qlt::userfile::qlzero {

namespace {

// The run's settings, filled once from the command line.
struct ResetSettings {
  // The directory whole, as typed, with a backslash added when it does not
  // end in one; empty for the current directory.
  NameText directory;
};

// The user file path, formed anew wherever it is used.
NameText UserFilePath(const ResetSettings& settings) {
  return JoinName(settings.directory, kUserFileName);
}

ResetSettings ReadSettings() {
  ResetSettings settings;
  // Set the directory text empty, then take the first argument, if any,
  // whole, as typed, and add a backslash when the last character is not one.
  StoreText(settings.directory, "");
  if (ArgumentCount() >= 1) {
    settings.directory = ArgumentName(1);
    const int length = settings.directory.Length();
    if (length == 0 || settings.directory.At(length) != '\\') {
      settings.directory = JoinName(settings.directory, "\\");
    }
  }
  return settings;
}

constexpr char kBanner[] = "----- QLZERO: Quizlot User File Reset -----";

void WriteBanner() {
  ClearScreen();
  WriteText(kBanner);
  EndLine();
}

constexpr char kErrorInParameter[] = "!!! Error in Parameter !!!";
constexpr char kNotFoundBefore[] = "Userfile:";
constexpr char kNotFoundAfter[] = " was not found.";

[[noreturn]] void RefuseMissingUserFile(const ResetSettings& settings) {
  WriteText(kErrorInParameter);
  EndLine();
  WriteText(JoinLine(kNotFoundBefore, UserFilePath(settings), kNotFoundAfter));
  EndLine();
  StopTool(0);
}

// Reads each record, clears its reset fields and writes it back where it was
// read. The test follows the body, so one record is read before any test: a
// file without a whole record ends at that first read. The records behind one
// that the user file's block already holds are reset where they lie in it, a
// megabyte's worth at a time, each counted and kept as these steps would.
void ResetEveryRecord(FileObject& userFile) {
  const std::uint32_t count = RecordCount(userFile);
  std::uint32_t number = 0;
  UserRecord record;
  const CallSite writeBack = CallSite::current();
  do {
    ReadRecord(userFile, record.bytes);
    ClearResetFields(record);
    SeekRecord(userFile, number);
    WriteRecord(userFile, record.bytes, writeBack);
    ++number;
    if (number != count) {
      number += ChangeHeldRecords(userFile, count - number, ClearResetFields, writeBack);
    }
  } while (number != count);
}

// How long a run waits for another that holds the user file: the reset or the
// repair of a large file, started a moment before.
constexpr int kTurnWaitMilliseconds = 5000;

void ResetUserFile(const ResetSettings& settings) {
  FileObject userFile;
  BindFileName(userFile, UserFilePath(settings));
  // Read and written back a megabyte at a time.
  UseLargeBlocks(userFile);
  // Hold the user file for the rest of the run, waiting for a run that holds
  // it; only a regular file is reset.
  HoldBoundFile(userFile, kTurnWaitMilliseconds);
  OpenRecordFile(userFile, UserRecord::kSize);
  ResetEveryRecord(userFile);
  CloseFileObject(userFile);
}

constexpr char kResetBefore[] = "File ";
constexpr char kResetAfter[] = " has been reset.";

void ReportReset(const ResetSettings& settings) {
  WriteText(JoinLine(kResetBefore, UserFilePath(settings), kResetAfter));
  EndLine();
}

}  // namespace

// The run, step by step.
void Steps() {
  // Clear the screen and write the banner.
  WriteBanner();
  // Take the directory of the user file from the command line.
  const ResetSettings settings = ReadSettings();
  // Probe for the user file; any kind of entry of that name counts as found,
  // and a file that cannot be looked for ends the run with its error.
  if (!ProbeExists(UserFilePath(settings))) RefuseMissingUserFile(settings);
  // Hold the user file, reset every record in place, then close the file.
  ResetUserFile(settings);
  // Report the reset.
  ReportReset(settings);
  StopTool(0);
}

}  // namespace qlt::userfile::qlzero

namespace qlt {

int RunQlzero(int argc, char** argv) {
  return RunTool(argc, argv, ConsoleKind::kScreen, userfile::qlzero::Steps);
}

}  // namespace qlt
