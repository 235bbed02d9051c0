// Small definition helpers of the image builders that the rest of the
// program calls as well. The blank tests and trimming are TextHelpers' and
// the Modbus read function of a remote point is RemoteSource's.
#pragma once

#include "base/TextHelpers.h"
#include "blocks/RemoteSource.h"

#include <cstdint>

class FncBlkDef;

/// value in radix (2 to 36) into buffer (16 bytes): 0 on success; EINVAL for
/// a null buffer or a radix outside 2 to 36, ERANGE when the text does not
/// fit (the buffer then holds ""). Radix 10 writes a sign; the other radixes
/// write the value's 32 bits as unsigned.
int IntToText(int32_t value, char *buffer, int radix);
inline constexpr int kIntTextSize = 16;

/// True when the block's value is not digital.
bool IsNonDigitalBlock(const FncBlkDef &block);
