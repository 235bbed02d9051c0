// Reads arbitrary bytes as a project-like parent record holding a page
// (record 6500 with its items); checks that what was written once reads and
// writes again to the same bytes, that item clones and page copies store
// their items byte for byte, and runs the page's item-list and reference
// operations on what was read.
#include "base/Blob.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/AVFncBlkDef.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"
#include "defs/Cord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Answers every block address with one block, so that every point resolves.
class AnyBlockProject : public PageDefParent {
public:
  void PageDefChanged() override {}
  FncBlkDef *GetBlockByCord(const Cord &cord) override { return cord.GetLevel() == 4 ? &block_ : nullptr; }

private:
  AVFncBlkDef block_{"AV1"};
};

template <class Fill> Bytes InParent(Fill fill) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter parent(s.get(), 1123456789, 5607);
    fill(parent);
  }
  return {s->Data(), s->Data() + s->Size()};
}

Bytes Stored(const PageDef &page) {
  return InParent([&](pStreamW &parent) { page.Write(parent); });
}

Bytes StoredItem(const PageItemDef &item) {
  return InParent([&](pStreamW &parent) { item.Write(parent); });
}

RefHolder<PageDef> Read(const Bytes &bytes, PageDefParent *parent) {
  pStreamReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  return ReadPageDef(parent, reader);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bytes bytes(data, data + size);
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
  AnyBlockProject project;

  pStreamReader parent(&blob);
  RefHolder<PageDef> page = ReadPageDef(&project, parent);
  if (!page)
    __builtin_trap(); // reading never fails as a whole

  // Once written, a page reads back and writes the very same bytes.
  const Bytes once = Stored(*page);
  if (Stored(*Read(once, &project)) != once)
    __builtin_trap();

  // Clones and copies hold the same item records.
  RefHolder<PageDef> copy = CopyPageDef(&project, *page);
  if (copy->ItemCount() != page->ItemCount())
    __builtin_trap();
  for (int32_t i = 0; i < page->ItemCount(); ++i) {
    PageItemDef *item = page->Item(i);
    const Bytes stored = StoredItem(*item);
    RefHolder<PageItemDef> clone = ClonePageItem(*item, copy.get());
    if (!clone || StoredItem(*clone) != stored || StoredItem(*copy->Item(i)) != stored)
      __builtin_trap();
    if (!CopyViewerItemDef(*item) || page->ItemIndex(item) != i)
      __builtin_trap();
    if (auto *point = dynamic_cast<PointItemDef *>(item)) {
      (void)point->GetCord();
      (void)point->GetBlock();
    }
  }

  // Item-list and reference operations on what was read.
  (void)page->CommonPointLevel();
  const int32_t count = page->ItemCount();
  if (count > 0) {
    page->MoveItem(page->Item(count - 1), 0);
    page->MoveItem(page->Item(0), count - 1);
    if (auto *point = dynamic_cast<PointItemDef *>(page->Item(0))) {
      const Cord from = point->GetCord();
      Cord to = from;
      to.SetBlockName("RENAMED");
      page->UpdateRefs(from, to);
      page->UpdateRefs(Cord::Truncate(from, 2), Cord::Truncate(to, 2));
      point->SetPointRef(to);
    }
    page->RemoveItem(count / 2);
  }
  (void)page->Item(-1);
  (void)page->Item(page->ItemCount());
  page->RemoveItem(-1);
  page->RemoveItem(page->ItemCount());
  (void)Stored(*page);
  return 0;
}
