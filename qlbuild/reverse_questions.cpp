#include "qlbuild/reverse_questions.h"

#include <cstdint>

#include "common/console.h"
#include "common/file_object.h"
#include "common/tool.h"
#include "qlbuild/progress_line.h"
#include "qlbuild/question_record.h"

namespace qlt::qlbuild {

namespace {

// Below the banner, in rows 2 and 3.
[[noreturn]] void RefuseExistingTarget(const NameText& sourceName) {
  WriteText("!!! Error in QLBUILD.EXE !!!");
  EndLine();
  WriteText(JoinLine("File: ", sourceName, " exists! Please use another filename."));
  EndLine();
  StopTool(0);
}

// The record's text: as many characters as its length gives, but never more
// than the record holds.
TextView QuestionText(const QuestionRecord& question) {
  const int length = question.length < kQuestionTextLimit ? question.length : kQuestionTextLimit;
  return TextView(question.chars, length);
}

// After each line of the records taken many at a time: the steps after the
// line's EndLine.
void CountAndShow(void* questionCount) {
  std::uint32_t& count = *static_cast<std::uint32_t*>(questionCount);
  ++count;
  ShowProgress(count);
}

}  // namespace

void ReverseQuestions(const NameText& compiledName, const NameText& sourceName) {
  // 1. Never write over a file: the target must not exist yet (a target
  //    that cannot be looked for ends the run).
  if (ProbeExists(sourceName)) RefuseExistingTarget(sourceName);

  // 2. The compiled file is opened before the target is created, so one that
  //    cannot be opened leaves no new file behind. Both files are worked
  //    through from one end to the other, a megabyte at a time.
  FileObject compiled;
  BindFileName(compiled, compiledName);
  UseLargeBlocks(compiled);
  OpenRecordFile(compiled, kQuestionRecordSize);
  const std::uint32_t recordCount = RecordCount(compiled);
  SeekRecord(compiled, 0);

  // 3. The new question source file, never over one put at its name since
  //    it was found missing.
  FileObject source;
  BindFileName(source, sourceName);
  UseLargeBlocks(source);
  NeverCreateOver(source);
  CreateTextFile(source);

  // 4. Nothing written yet.
  std::uint32_t recordIndex = 0;
  std::uint32_t questionCount = 0;

  // 5. One line for every record. The first record is read before the count
  //    is looked at, so a file without a whole record ends in a failed read.
  //    The records behind one that the compiled file's block already holds
  //    become lines a megabyte's worth at a time, each read, written,
  //    counted and shown as these steps would.
  const CallSite textAt = CallSite::current();
  const CallSite lineEndAt = CallSite::current();
  QuestionRecord question;
  do {
    ReadRecord(compiled, &question);
    WriteText(source, QuestionText(question), textAt);
    EndLine(source, lineEndAt);
    ++recordIndex;
    ++questionCount;
    ShowProgress(questionCount);
    if (recordIndex != recordCount) {
      recordIndex += LinesFromHeldRecords(compiled, source, recordCount - recordIndex, textAt,
                                          lineEndAt, EachLine{&questionCount, CountAndShow});
    }
  } while (recordIndex != recordCount);

  // 6. The compiled file first, then the source.
  CloseFileObject(compiled);
  CloseFileObject(source);
}

}  // namespace qlt::qlbuild
