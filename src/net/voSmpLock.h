// voSmpLock: the portable layer's name for the base library's re-entrant
// lock. It is the same lock, so the same scoped guard serves both.
#pragma once

#include "base/SmpLock.h"

using voSmpLock = SmpLock;

/// A new re-entrant lock (CreateSmpLock; the name is not used); Lock always
/// succeeds.
inline voSmpLock *CreatevoSmpLock(const char *) { return CreateSmpLock(); }

using voSmpLockGuard = SmpLockGuard;
