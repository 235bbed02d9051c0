// Reads arbitrary bytes as a parent record holding viewer pages and viewer
// items; writes each back and checks that what was written once reads and
// writes again to the same bytes, and that a clone writes them too.
#include "base/Blob.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "pages/vPageDef.h"
#include "pages/vPageItemDef.h"
#include "pages/vPageItemFactory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

std::vector<uint8_t> Stored(const std::function<void(pStreamW &)> &fill) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(1024));
  {
    pStreamWriter parent(s.get(), 0, 0);
    fill(parent);
  }
  return {s->Data(), s->Data() + s->Size()};
}

void CheckPage(const vPageDef &page) {
  const auto once = Stored([&](pStreamW &w) { page.Write(w); });
  pStreamReader again(once.data(), static_cast<int32_t>(once.size()));
  vPageDef reread;
  if (!reread.Read(again)) // a page this code wrote reads whole
    __builtin_trap();
  if (Stored([&](pStreamW &w) { reread.Write(w); }) != once)
    __builtin_trap();
}

void CheckItem(const vPageItemDef &item) {
  const auto once = Stored([&](pStreamW &w) { item.Write(w); });
  std::unique_ptr<vPageItemDef> clone(ClonePageItem(item));
  if (!clone || Stored([&](pStreamW &w) { clone->Write(w); }) != once)
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));

  // As pages.
  pStreamReader pages(&blob);
  for (int count = 0; pages.Remaining() > 0 && count < 16; ++count) {
    vPageDef page;
    page.Read(pages);
    for (int32_t i = 0; i < page.ItemCount(); ++i)
      if (!page.Item(i))
        __builtin_trap();
    CheckPage(page);
  }

  // As a sequence of items.
  pStreamReader items(&blob);
  for (int count = 0; count < 64; ++count) {
    std::unique_ptr<vPageItemDef> item(ReadPageItem(items));
    if (!item)
      break;
    CheckItem(*item);
  }
  return 0;
}
