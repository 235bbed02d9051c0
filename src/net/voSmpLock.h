// voSmpLock: the portable layer's re-entrant lock. It is an SmpLock, so the
// same scoped guard serves both.
#pragma once

#include "base/SmpLock.h"

class voSmpLock : public SmpLock {};

/// A new re-entrant lock (the name is not used); Lock always succeeds.
voSmpLock *CreatevoSmpLock(const char *name);

using voSmpLockGuard = SmpLockGuard;
