#include "common/file_apart.h"

#include <string>

#include "common/failure_stop.h"
#include "common/host/errors.h"
#include "common/host/paths.h"
#include "common/host/same_file.h"

namespace {

bool NameOneFile(const FileObject& a, const FileObject& b) {
  std::string first;
  std::string second;
  return a.bound && b.bound && host::ResolveExisting(a.name, first) == 0 &&
         host::ResolveExisting(b.name, second) == 0 &&
         host::identityOps.sameFile(first.c_str(), second.c_str());
}

}  // namespace

void CreateRecordFileApart(FileObject& file, int recordSize, const FileObject& keep,
                           const CallSite& site) {
  if (NameOneFile(file, keep)) FailureStop(host::error::kAccessDenied, site);
  CreateRecordFile(file, recordSize, site);
}
