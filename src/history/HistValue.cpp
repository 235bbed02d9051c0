// HistValue's stored form.
#include "history/HistValue.h"

#include "base/ByteOrder.h"

#include <bit>

void HistValue::Store(uint8_t out[12]) const {
  StoreFloat(out, value);
  StoreFloat(out + 4, min);
  StoreFloat(out + 8, max);
}

// Reinterprets each 32-bit word's bits as a float, without numeric conversion, in the order Store
// wrote them.
HistValue HistValue::Load(const uint8_t in[12]) {
  return {std::bit_cast<float>(LoadUInt32(in)), std::bit_cast<float>(LoadUInt32(in + 4)),
          std::bit_cast<float>(LoadUInt32(in + 8))};
}
