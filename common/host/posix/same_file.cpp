#include "common/host/same_file.h"

#include <sys/stat.h>

namespace host {

namespace {

// One file: the same device and the same file number.
bool SameFile(const char* a, const char* b) {
  struct stat first;
  struct stat second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

const IdentityOps kHostIdentityOps = {SameFile};

IdentityOps identityOps = kHostIdentityOps;

}  // namespace host
