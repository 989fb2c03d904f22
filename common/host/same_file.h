// Whether two host paths name one file: the same entry, or two names (hard or
// symbolic links) of it. One table of operations, as the other host concerns
// have, so that a test with a disk of its own can swap it.
#pragma once

namespace host {

struct IdentityOps {
  // True when both paths exist and lead to the same file. Every error
  // answers false.
  bool (*sameFile)(const char* a, const char* b);
};

// The table the layer calls; tests may change its entries.
extern IdentityOps identityOps;
// The host's own operations, to restore a swapped entry.
extern const IdentityOps kHostIdentityOps;

}  // namespace host
