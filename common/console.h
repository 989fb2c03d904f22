// Console output. Each program is built with one console kind: the screen
// console draws on the display itself; standard output may be redirected.
// Every write is a checked operation. Both show a terminal each byte as its
// display glyph (code page 437), save the few a DOS console acts on; a file or
// a pipe on standard output gets the bytes themselves.
#pragma once

#include <cstdint>

#include "common/counted_string.h"
#include "common/location.h"

namespace qlt {

enum class ConsoleKind { kScreen, kStandardOutput };

// The characters of a text, exactly its length, nothing added.
void WriteText(TextView text, const CallSite& site = CallSite::current());
// A signed integer in decimal: a minus sign when negative, no leading zeros.
void WriteNumber(std::int64_t value, const CallSite& site = CallSite::current());
// WriteText, then WriteNumber: on the screen console one write, as a line
// rewritten after each of a million records is; on standard output the two
// writes, each a checked operation.
void WriteTextAndNumber(TextView text, std::int64_t value,
                        const CallSite& site = CallSite::current());
// Carriage return and line feed.
void EndLine(const CallSite& site = CallSite::current());

// Screen console only.
void ClearScreen(const CallSite& site = CallSite::current());
// Column and row from 1; outside the window the cursor stays where it is.
void PlaceCursor(int column, int row, const CallSite& site = CallSite::current());

// For the run's start and end (common/tool.cpp) only.
void StartConsole(ConsoleKind kind);
// Writes standard output out and puts the terminal's cursor where the screen
// console's stands, so that the failure line begins there.
void ReadyForFailureLine();
enum class ConsoleFinish { kNormal, kAfterFailureLine };
// Writes standard output out (a failure there is not reported) and finishes
// the screen console.
void FinishConsole(ConsoleFinish finish);

}  // namespace qlt
