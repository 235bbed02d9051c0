// Test helper: the bytes of a top-level record (kind 1, version 100 unless
// given) holding what fill writes through the record writer it is given.
#pragma once

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <cstdint>
#include <vector>

template <typename F> std::vector<uint8_t> RecordBytes(F fill, uint32_t type = 1, uint32_t version = 100) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(256));
  {
    pStreamWriter w(s.get(), type, version);
    fill(w);
  }
  return {s->Data(), s->Data() + s->Size()};
}

/// Whatever fill writes, inside a bare top-level record (kind and version 0).
template <typename F> std::vector<uint8_t> InRecord(F fill) { return RecordBytes(fill, 0, 0); }
