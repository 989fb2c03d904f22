// QLBUILD: the question compiler of the Quizlot door game. Compiles a question
// source file into a compiled question file (CREATE, APPEND) and turns a
// compiled question file back into a source file (REVERSE).
//
//   QLBUILD CREATE|APPEND|REVERSE compiled-file source-file
//
// Every run ends with exit code 0 unless a file operation fails (the failure
// stop, its error number) or the break key is pressed (255).
#include "qlbuild/qlbuild.h"

#include "common/command_line.h"
#include "common/console.h"
#include "common/file_object.h"
#include "common/tool.h"
#include "qlbuild/compile_questions.h"
#include "qlbuild/reverse_questions.h"
#include "qlbuild/run_settings.h"

namespace qlt::qlbuild {

namespace {

constexpr int kArgumentsWanted = 3;

bool IsCreate(const RunSettings& settings) { return TextEquals(settings.modeWord, "CREATE"); }
bool IsAppend(const RunSettings& settings) { return TextEquals(settings.modeWord, "APPEND"); }
bool IsReverse(const RunSettings& settings) { return TextEquals(settings.modeWord, "REVERSE"); }

void WriteLine(TextView text) {
  WriteText(text);
  EndLine();
}

void WriteBanner() {
  ClearScreen();
  WriteLine("----- QLBUILD: Quizlot Question Compiler -----");
}

// On a cleared screen, so that it begins in row 1. "Synatx" is spelled as the
// DOS program spelled it: boards' scripts match the line, so it stays so.
[[noreturn]] void RefuseSyntax() {
  ClearScreen();
  WriteLine("!!! Synatx Error in QLBUILD.EXE !!!");
  WriteLine("Syntax: QLBUILD CREATE  Compiled_Questions  Source_File");
  WriteLine("   or   QLBUILD APPEND  Compiled_Questions  Source_File");
  WriteLine("   or   QLBUILD REVERSE Compiled_Questions  Source_File");
  StopTool(0);
}

// Below the banner, in rows 2 and 3.
[[noreturn]] void RefuseMissingSource(const NameText& sourceName) {
  WriteLine("!!! Error in QLBUILD.EXE !!!");
  WriteLine(JoinLine("File: ", sourceName, " cannot be found. Please check spelling"));
  StopTool(0);
}

[[noreturn]] void RefuseExistingCompiled(const NameText& compiledName) {
  WriteLine("!!! Error in QLBUILD.EXE !!!");
  WriteLine(JoinLine("File: ", compiledName, " exists, use APPEND instead."));
  StopTool(0);
}

// Takes the run's settings from the command line, or refuses it.
RunSettings TakeSettings() {
  RunSettings settings;
  // The mode word in upper case, so that any mix of cases selects the mode.
  StoreText(settings.modeWord, ArgumentText(1));
  UpperCaseText(settings.modeWord);
  // Exactly three arguments and a known mode word.
  if (ArgumentCount() != kArgumentsWanted ||
      !(IsCreate(settings) || IsAppend(settings) || IsReverse(settings))) {
    RefuseSyntax();
  }
  // The names as typed; the compiled file comes first in every mode.
  settings.sourceName = ArgumentName(3);
  settings.compiledName = ArgumentName(2);
  settings.appendChoice = IsAppend(settings);
  return settings;
}

}  // namespace

// The run, step by step.
void Steps() {
  // 2. The banner on a cleared screen; the cursor then stands in row 2.
  WriteBanner();

  // 3.-5., 7. The mode word, the check of the command line, the two names and
  //    the append choice.
  const RunSettings settings = TakeSettings();

  // 6. The source file is probed first, so it is the one reported when both
  //    files are wrong. REVERSE writes it, so it may be missing there. A probe
  //    that cannot look (its status or its directory unreadable) ends the run
  //    by the failure stop: no file is taken for missing, nor for there.
  if (!ProbeExists(settings.sourceName) && !IsReverse(settings)) {
    RefuseMissingSource(settings.sourceName);
  }

  // 8. CREATE never writes over an existing compiled file, nor over one it
  //    could not look for. APPEND finds out that its compiled file is missing
  //    when it opens it.
  if (ProbeExists(settings.compiledName) && IsCreate(settings)) {
    RefuseExistingCompiled(settings.compiledName);
  }

  // 9. The conversion itself.
  if (IsReverse(settings)) {
    ReverseQuestions(settings.compiledName, settings.sourceName);
  } else {
    CompileQuestions(settings.sourceName, settings.compiledName, settings.appendChoice);
  }

  // 10. Done.
  StopTool(0);
}

}  // namespace qlt::qlbuild

namespace qlt {

int RunQlbuild(int argc, char** argv) {
  // 1. The layer readies the screen console.
  return RunTool(argc, argv, ConsoleKind::kScreen, qlbuild::Steps);
}

}  // namespace qlt
