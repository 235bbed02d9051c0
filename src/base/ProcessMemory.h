// Counters of the process's private memory, read from /proc/self/status:
// resident anonymous memory plus what of it is swapped out.
#pragma once

#include <cstdint>

/// Private bytes of the process now; 0 when they cannot be read.
int64_t PrivateBytes();
/// PrivateBytes() less the count taken when the program started.
int64_t PrivateBytesGrowth();
/// 12 MB (12,582,912 bytes) less PrivateBytes().
int64_t PrivateBytesHeadroom();
