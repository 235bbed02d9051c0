#include "base/Blob.h"
#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"
#include "pages/PageDef.h"
#include "pages/PointItemDef.h"
#include "pages/vPageDef.h"
#include "defs/Cord.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

uint32_t NextPageSerial() {
  static std::atomic<uint32_t> serials{0};
  return serials.fetch_add(1, std::memory_order_relaxed) + 1;
}

class PageDefImpl final : public PageDef {
public:
  /// Every field as a new page has it, with an empty name and title.
  explicit PageDefImpl(PageDefParent *parent) : parent_(parent) {
    header_.Scale = kDefaultScale;
    header_.BackgroundImage.reset(CreateBlob(0));
  }

  void Read(pStreamReader &reader);
  void CopyFrom(const PageDef &source);

  // PageItemDefParent
  void PageItemChanged() override {
    Edited();
    ++header_.RevisionCount;
    if (parent_)
      parent_->PageDefChanged();
  }
  FncBlkDef *GetBlockByCord(const Cord &cord) override {
    return parent_ ? parent_->GetBlockByCord(cord) : nullptr;
  }

  bool Write(pStreamW &parent) const override;

  const char *GetName() const override { return header_.Name; }
  void SetName(const char *name) override {
    SafeStrCopy(header_.Name, name, kTextSize);
    PageItemChanged();
  }
  const char *GetTitle() const override { return header_.Title; }
  void SetTitle(const char *title) override {
    SafeStrCopy(header_.Title, title, kTextSize);
    Edited();
  }
  double GetScale() const override { return header_.Scale; }
  void SetScale(double scale) override {
    header_.Scale = scale;
    Edited();
  }
  int32_t GetViewWidth() const override { return header_.ViewWidth; }
  void SetViewWidth(int32_t width) override {
    header_.ViewWidth = width;
    Edited();
  }
  int32_t GetViewHeight() const override { return header_.ViewHeight; }
  void SetViewHeight(int32_t height) override {
    header_.ViewHeight = height;
    Edited();
  }
  void GetSize(int32_t &width, int32_t &height) const override {
    width = width_;
    height = height_;
  }
  void SetSize(int32_t width, int32_t height) override {
    width_ = width;
    height_ = height;
    Edited();
  }
  void GetBackColor(int32_t &red, int32_t &green, int32_t &blue) const override {
    red = header_.Red;
    green = header_.Green;
    blue = header_.Blue;
  }
  void SetBackColor(int32_t red, int32_t green, int32_t blue) override {
    header_.Red = red;
    header_.Green = green;
    header_.Blue = blue;
    Edited();
  }
  void SetBackgroundImage(const char *fileName, const void *bytes, int32_t count, int32_t kind) override {
    SafeStrCopy(header_.BackgroundImageName, fileName, kTextSize);
    header_.BackgroundImage.reset(bytes && count > 0 ? CreateBlobCopy(bytes, count) : CreateBlob(0));
    header_.BackgroundImageKind = kind;
    Edited();
  }
  RefHolder<Blob> GetBackgroundImage(int32_t &kind) const override {
    kind = header_.BackgroundImageKind;
    return header_.BackgroundImage;
  }
  const char *GetBackgroundImageName() const override { return header_.BackgroundImageName; }
  bool GetTrackBackground() const override { return trackBackground_; }
  void SetTrackBackground(bool track) override { trackBackground_ = track; }
  int32_t GetRevision() const override { return header_.Revision(); }
  uint64_t GetEditStamp() const override {
    return uint64_t{serial_} << 32 | edits_.load(std::memory_order_acquire);
  }
  const vPageHeader &Header() const override { return header_; }

  int32_t ItemCount() const override { return static_cast<int32_t>(items_.size()); }
  PageItemDef *Item(int32_t index) const override { return ItemHolder(index).get(); }
  RefHolder<PageItemDef> ItemHolder(int32_t index) const override {
    return InRange(index) ? items_[static_cast<size_t>(index)] : RefHolder<PageItemDef>();
  }
  int32_t ItemIndex(const PageItemDef *item) const override;
  void InsertItem(const RefHolder<PageItemDef> &item, int32_t position) override;
  void RemoveItem(int32_t index) override;
  void MoveItem(const PageItemDef *item, int32_t newIndex) override;
  int32_t CommonPointLevel() override;
  void UpdateRefs(const Cord &oldCord, const Cord &newCord) override;

private:
  bool InRange(int32_t index) const { return index >= 0 && index < ItemCount(); }
  void Edited() { edits_.fetch_add(1, std::memory_order_acq_rel); }

  PageDefParent *parent_;
  std::vector<RefHolder<PageItemDef>> items_;
  int32_t width_ = kDefaultWidth;
  int32_t height_ = kDefaultHeight;
  bool trackBackground_ = false;
  vPageHeader header_;
  // The edit stamp: a serial no other page of the process has, and the
  // count of changes.
  const uint32_t serial_ = NextPageSerial();
  std::atomic<uint32_t> edits_{0};
};

// ---------------------------------------------------------------- record 6500

namespace {

// An item entry that no reader of this program takes: of a kind without a
// class, or whose base record (at base) names a kind of another class.
void ReportUnknownItem(const pStreamReader &record, uint32_t kind, const uint8_t *base) {
  RecordWatch *watch = record.Watching();
  if (watch && watch->allTypesKnown)
    watch->Report(RecordDamage::UnknownType, kind, base);
}

} // namespace

void PageDefImpl::Read(pStreamReader &reader) {
  pStreamReader record(&reader);
  record.ExpectType(kRecordType);
  // Over the new-page values, not the viewer header's own defaults (scale
  // 0): a header that ends early, or none, keeps them.
  header_.ReadHeaderOver(record);
  int32_t count = 0;
  record.GetInt32(&count);
  // Every item takes at least its kind's four bytes, so a count beyond the
  // bytes present ends with the record instead of running on.
  for (int32_t i = 0; i < count; ++i) {
    int32_t kind = 0;
    if (!record.GetInt32(&kind))
      break;
    const uint8_t *base = record.Next();
    RefHolder<PageItemDef> item = ReadPageItemDef(this, kind, record);
    // The entry's kind chooses the class; the item keeps the kind its base
    // record names, which is written back as its entry. An item whose record
    // names a kind of another class was not written by that class: kept, it
    // would be written back under a class that cannot read its records.
    if (item && vItemClassOfKind(item->Kind()) == vItemClassOfKind(kind)) {
      items_.push_back(item);
      continue;
    }
    // No program writes such an entry, nor one of a kind it has no class
    // for; in a file of a newer program the kind may be one added since.
    ReportUnknownItem(record, static_cast<uint32_t>(item ? item->Kind() : kind), base);
  }
  record.GetInt32(&width_);
  record.GetInt32(&height_);
}

bool PageDefImpl::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  header_.WriteHeader(record);
  record.PutInt32(ItemCount());
  for (const auto &item : items_) {
    record.PutInt32(item->Kind());
    item->Write(record);
  }
  record.PutInt32(width_);
  record.PutInt32(height_);
  record.Flush();
  return !record.Failed();
}

// ---------------------------------------------------------------- copy

void PageDefImpl::CopyFrom(const PageDef &source) {
  SetScale(source.GetScale());
  SetName(source.GetName());
  int32_t width = 0, height = 0;
  source.GetSize(width, height);
  SetSize(width, height);
  int32_t red = 0, green = 0, blue = 0;
  source.GetBackColor(red, green, blue);
  SetBackColor(red, green, blue);
  int32_t kind = 0;
  RefHolder<Blob> image = source.GetBackgroundImage(kind);
  SetBackgroundImage(source.GetBackgroundImageName(), image ? image->Data() : nullptr, image ? image->Size() : 0,
                     kind);
  for (int32_t i = 0; i < source.ItemCount(); ++i)
    if (RefHolder<PageItemDef> clone = ClonePageItem(*source.Item(i), this))
      items_.push_back(clone);
  SetTitle(source.GetTitle());
}

// ---------------------------------------------------------------- items

int32_t PageDefImpl::ItemIndex(const PageItemDef *item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item)
      return static_cast<int32_t>(i);
  return -1;
}

void PageDefImpl::InsertItem(const RefHolder<PageItemDef> &item, int32_t /*position: always appended*/) {
  if (!item)
    return;
  items_.push_back(item);
  PageItemChanged();
}

void PageDefImpl::RemoveItem(int32_t index) {
  if (!InRange(index))
    return;
  items_.erase(items_.begin() + index);
  PageItemChanged();
}

void PageDefImpl::MoveItem(const PageItemDef *item, int32_t newIndex) {
  const int32_t old = ItemIndex(item);
  if (old < 0 || !InRange(newIndex) || old == newIndex)
    return;
  auto at = items_.begin();
  if (old < newIndex)
    std::rotate(at + old, at + old + 1, at + newIndex + 1);
  else
    std::rotate(at + newIndex, at + old, at + old + 1);
  Edited();
}

int32_t PageDefImpl::CommonPointLevel() {
  CordList cords;
  for (const auto &holder : items_) {
    switch (holder->Kind()) {
    case kItemNumeric:
    case kItemBarGraph:
    case kItemLED:
    case kItemGauge:
    case kItemHBarGraph:
    case kItemDnyText:
    case kItemSmallGraph:
      if (const auto *point = dynamic_cast<const PointItemDef *>(holder.get()); point && point->GetBlock())
        cords.push_back(point->GetCord());
      break;
    case kItemGraph:
      if (const auto *graph = dynamic_cast<const GraphItemDef *>(holder.get()))
        for (const vItemCommon &curve : graph->GetVDef().Curves)
          cords.push_back(PointPathCord(curve.PointPath));
      break;
    default:
      break;
    }
  }
  return CommonCordLevel(cords);
}

void PageDefImpl::UpdateRefs(const Cord &oldCord, const Cord &newCord) {
  for (const auto &item : items_)
    item->UpdateRefs(oldCord, newCord);
  Edited();
}

} // namespace

RefHolder<PageDef> CreatePageDef(PageDefParent *parent, const char *name) {
  auto *page = new PageDefImpl(parent);
  RefHolder<PageDef> holder(page);
  page->SetName(name);
  page->SetTitle(name);
  return holder;
}

RefHolder<PageDef> CopyPageDef(PageDefParent *parent, const PageDef &source) {
  auto *page = new PageDefImpl(parent);
  RefHolder<PageDef> holder(page);
  page->CopyFrom(source);
  return holder;
}

RefHolder<PageDef> ReadPageDef(PageDefParent *parent, pStreamReader &reader) {
  auto *page = new PageDefImpl(parent);
  RefHolder<PageDef> holder(page);
  page->Read(reader);
  return holder;
}
