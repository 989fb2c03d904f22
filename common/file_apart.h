// Creating a file that must not be another one: a tool that creates a work file
// beside a file it still has to read would destroy that file if both names
// led to it (emptying the one empties the other).
#pragma once

#include "common/file_object.h"

// CreateRecordFile, except that when the bound name of `file` and that of
// `keep` name one existing file (in any case of the letters, by any path, or
// through a link) it fails with 5 (file access denied) and touches nothing.
// One checked operation, counted and logged as CreateRecordFile.
void CreateRecordFileApart(FileObject& file, int recordSize, const FileObject& keep,
                           const CallSite& site = CallSite::current());
