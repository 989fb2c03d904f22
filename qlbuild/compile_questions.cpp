#include "qlbuild/compile_questions.h"

#include <cstdint>
#include <cstring>

#include "common/file_object.h"
#include "qlbuild/progress_line.h"
#include "qlbuild/question_record.h"

namespace qlt::qlbuild {

namespace {

// Opens the compiled question file at the place for the first new record:
// APPEND right behind the last whole record (a trailing piece is written
// over), CREATE at the start of a new empty file.
void OpenCompiledFile(FileObject& compiled, bool appendChoice) {
  if (appendChoice) {
    OpenRecordFile(compiled, kQuestionRecordSize);
    const std::uint32_t wholeRecords = RecordCount(compiled);
    SeekRecord(compiled, wholeRecords);
  } else {
    // The file was found missing: one put at its name since is not written
    // over.
    NeverCreateOver(compiled);
    CreateRecordFile(compiled, kQuestionRecordSize);
    SeekRecord(compiled, 0);
  }
}

// Fills the text out with blanks to 119 characters, in place; a text of 119
// or 120 characters stays as it is. The byte behind a text of 119 is left
// alone, so it keeps the 120th character of the last line that had one.
void FillOutQuestion(QuestionRecord& question) {
  if (question.length >= kStoredQuestionLength) return;
  std::memset(question.chars + question.length, ' ',
              static_cast<std::size_t>(kStoredQuestionLength - question.length));
  question.length = kStoredQuestionLength;
}

}  // namespace

void CompileQuestions(const NameText& sourceName, const NameText& compiledName, bool appendChoice) {
  // 1. No question compiled yet: the count is of this run's records only.
  std::uint32_t questionCount = 0;

  // 2. The source is opened before the compiled file is touched, so a source
  //    that cannot be read leaves no compiled file created or changed. Both
  //    files are worked through from one end to the other, a megabyte at a
  //    time.
  FileObject source;
  BindFileName(source, sourceName);
  UseLargeBlocks(source);
  OpenTextForReading(source);

  // 3. Create the compiled file, or open it to append.
  FileObject compiled;
  BindFileName(compiled, compiledName);
  UseLargeBlocks(compiled);
  OpenCompiledFile(compiled, appendChoice);

  // 4. One record for every line, the last one too; the end test comes after
  //    each record, so an empty source still gives one record. One record
  //    serves the whole run, zero at the start.
  QuestionRecord question;
  do {
    ReadTextLine(source, question);
    FillOutQuestion(question);
    WriteRecord(compiled, &question);
    ++questionCount;
    ShowProgress(questionCount);
  } while (!AtTextEnd(source));

  // 5. The compiled file first, then the source.
  CloseFileObject(compiled);
  CloseFileObject(source);
}

}  // namespace qlt::qlbuild
