/*
 * Turns received bytes into a checked command and carries it out on the transport's parent, and
 * builds the same layouts for sending. Parse sets valid only once the fields the code needs have
 * passed their checks, and Apply does nothing without it.
 */
#include "base/LogControlDatagram.h"

#include "base/ByteOrder.h"
#include "base/LogRecord.h"
#include "base/MsgMgr.h"

#include <cstring>

LogControlDatagram LogControlDatagram::Parse(const void *data, size_t length) {
  LogControlDatagram d;
  // Returns the defaults, so code stays 0 and valid false.
  if (!data || length < kCodeSize)
    return d;
  const auto *in = static_cast<const uint8_t *>(data);
  d.code = LoadUInt32(in);
  switch (d.code) {
  case kLogControlAnswer:
    d.valid = true;
    break;
  case kLogControlDisableKind:
  case kLogControlEnableKind:
    if (length >= kKindSize) {
      d.kind = LoadInt32(in + 4);
      // The kind is stored even when it is refused, so callers must look at valid first.
      d.valid = d.kind >= 0 && d.kind <= static_cast<int32_t>(kLogAll) && d.kind != static_cast<int32_t>(kLogMax);
    }
    break;
  case kLogControlDisableCategoryKind:
  case kLogControlClearCategory:
    // The NUL must be found before the copy, because Apply passes name on as a C string.
    if (length >= kCategoryMinSize && std::memchr(in + 4, 0, kNameSize)) {
      std::memcpy(d.name, in + 4, kNameSize);
      // A kind cut short counts as absent: 67 bytes give kLogAll.
      d.kind = length >= kCategorySize ? LoadInt32(in + 64) : static_cast<int32_t>(kLogAll);
      d.valid = true;
    }
    break;
  default:
    break;
  }
  return d;
}

void LogControlDatagram::Apply(MsgMgrTransportParent *parent) const {
  if (!valid || !parent)
    return;
  switch (code) {
  case kLogControlDisableKind:
    parent->DisableKind(kind);
    break;
  case kLogControlEnableKind:
    parent->EnableKind(kind);
    break;
  case kLogControlDisableCategoryKind:
    parent->DisableCategoryKind(name, kind);
    break;
  case kLogControlClearCategory:
    parent->ClearCategory(name, kind);
    break;
  default:
    break;
  }
}

size_t LogControlDatagram::BuildAnswer(uint8_t out[kCodeSize]) {
  StoreUInt32LE(out, kLogControlAnswer);
  return kCodeSize;
}

size_t LogControlDatagram::BuildKind(uint8_t out[kKindSize], uint32_t code, int32_t kind) {
  StoreUInt32LE(out, code);
  StoreUInt32LE(out + 4, static_cast<uint32_t>(kind));
  return kKindSize;
}

size_t LogControlDatagram::BuildCategory(uint8_t out[kCategorySize], uint32_t code, const char *name, int32_t kind) {
  StoreUInt32LE(out, code);
  std::memset(out + 4, 0, kNameSize);
  // Copying at most 59 bytes into the zeroed field leaves a terminating NUL, which Parse requires.
  if (name)
    std::memcpy(out + 4, name, strnlen(name, kNameSize - 1));
  StoreUInt32LE(out + 64, static_cast<uint32_t>(kind));
  return kCategorySize;
}
