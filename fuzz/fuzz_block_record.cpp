// Reads arbitrary bytes as a device-like parent record holding blocks,
// through the block factory; writes every block back and checks that what
// was written once reads and writes again to the same bytes. Also reads the
// bytes as a definition address.
#include "base/Blob.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "defs/Cord.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<uint8_t> Stored(const FncBlkDef &block) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(1024));
  {
    pStreamWriter parent(s.get(), 3001, 112);
    WriteFncBlkDef(parent, block);
  }
  return {s->Data(), s->Data() + s->Size()};
}

void Exercise(FncBlkDef &block) {
  (void)block.TypeFlags();
  (void)block.IsDigital();
  (void)block.IsNonVolatile();
  (void)block.UsesRegister(block.Register);
  (void)block.GetRegisters(block.Register);
  for (const auto &link : block.GetInputLinks())
    (void)std::strlen(link->SourceName);
  char text[ValueFormat::kTextSize];
  block.Format.ValueText(text, sizeof text, block.Format.GetMax(), false);
  block.Format.ValueText(text, sizeof text, block.Format.GetMin(), true);
  (void)block.Format.ToScaledInt(block.Format.GetMax());
  block.RenameLinks(block.GetName(), "RENAMED");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));

  pStreamReader parent(&blob);
  for (int count = 0; parent.Remaining() > 0 && count < 64; ++count) {
    std::unique_ptr<FncBlkDef> block(ReadFncBlkDef(parent));
    if (!block)
      __builtin_trap(); // reading never fails as a whole

    // Once written, a block reads back and writes the very same bytes.
    const auto once = Stored(*block);
    pStreamReader again(once.data(), static_cast<int32_t>(once.size()));
    std::unique_ptr<FncBlkDef> reread(ReadFncBlkDef(again));
    if (Stored(*reread) != once)
      __builtin_trap();

    std::unique_ptr<FncBlkDef> copy(CloneFncBlkDef(*block));
    Exercise(*copy);
    RefHolder<FncBlkDef> a(block.release()), b(copy.release());
    (void)BlockOrderLess(a, b);
  }

  pStreamReader asCord(&blob);
  Cord cord;
  cord.Read(asCord);
  (void)cord.ToText();
  (void)cord.Text(4);
  char path[200];
  cord.PathText(path, sizeof path, 1);
  (void)CommonLevel(cord, cord.Parent());
  return 0;
}
