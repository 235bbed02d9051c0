// Compiles arbitrary formula text as a formula block of a small device and
// runs a few passes over arbitrary array values. The text runs to the first
// newline; the bytes after it are floats that fill the array before each
// pass. Whatever the formula and the values, the block's entry after a pass
// is its value and never a NaN.
#include "blocks/AVFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "project/DeviceDef.h"
#include "simulator/FXSimBlk.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto *begin = reinterpret_cast<const char *>(data);
  const auto *newline = static_cast<const char *>(std::memchr(begin, '\n', size));
  const size_t textSize = newline ? static_cast<size_t>(newline - begin) : size;
  const std::string text(begin, textSize);
  const size_t valueBytes = newline ? size - textSize - 1 : 0;
  const uint8_t *valueData = data + textSize + (newline ? 1 : 0);

  RefHolder<DeviceDef> device = CreateDeviceDef(0, "Fuzz", 1, 0);
  while (device->BlockCount(63) > 0)
    device->RemoveBlock(0);
  for (const char *name : {"A", "B", "C"})
    device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(name)));
  auto *formula = new FXFncBlkDef("X");
  formula->SetFormula(text.c_str());
  formula->NonVolatile = valueBytes % 2 == 1;
  device->AddBlock(RefHolder<FncBlkDef>(formula));
  const int32_t x = device->FindBlockIndex("X");
  std::unique_ptr<RtSimBlk> block(CreateFXSimBlk(*device, x));

  std::vector<float> values(static_cast<size_t>(device->BlockCount(63)), kSimNoValue);
  size_t next = 0;
  for (int pass = 0; pass < 4; ++pass) {
    for (float &value : values)
      if (next + sizeof(float) <= valueBytes) {
        std::memcpy(&value, valueData + next, sizeof(float));
        next += sizeof(float);
      }
    block->SetManual(pass == 2);
    block->Execute(values);
    const float result = values[static_cast<size_t>(x)];
    if (std::isnan(result) || !(result == block->GetValue()))
      std::abort();
  }
  return 0;
}
