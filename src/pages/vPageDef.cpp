/*
 * Stores and loads a page as nested records: the page record wraps one header record, an item
 * count and then the items. Reading starts from a fresh object and fills it in stored order, so
 * what a record lacks stays at its default. Fields carry no tags, so a reader and its writer must
 * handle the same fields in the same order.
 */
#include "pages/vPageDef.h"

#include "base/pStreamRecord.h"
#include "pages/CountedText.h"
#include "blocks/FixedText.h"
#include "pages/vPageItemFactory.h"

#include <memory>

// ---------------------------------------------------------------- header

void vPageHeader::ReadHeader(pStreamReader &parent) {
  *this = vPageHeader();
  ReadHeaderOver(parent);
}

void vPageHeader::ReadHeaderOver(pStreamReader &parent) {
  pStreamReader r(&parent);
  r.ExpectType(kHeaderRecordType);
  GetCountedText(r, Name);
  GetCountedText(r, Title);
  GetCountedText(r, ThirdText);
  r.GetInt32(&RevisionCount);
  r.GetDouble(&Scale);
  r.GetInt32(&ViewWidth);
  r.GetInt32(&ViewHeight);
  if (r.Version() >= kImageVersion) {
    GetCountedText(r, BackgroundImageName);
    // The holder takes the blob only when the read succeeds; otherwise it is deleted here, which
    // is harmless for null.
    Blob *blob = nullptr;
    if (r.GetBlob(&blob))
      BackgroundImage.reset(blob);
    else
      delete blob;
  }
  r.GetInt32(&BackgroundImageKind);
  r.GetInt32(&Red);
  r.GetInt32(&Green);
  r.GetInt32(&Blue);
  // When the values read over included an image and the record brings none, that image survives,
  // since only a missing or zero-size one is replaced.
  if (!BackgroundImage || BackgroundImage->Size() == 0)
    BackgroundImage.reset(CreateBlob(0));
}

void vPageHeader::WriteHeader(pStreamW &parent) const {
  pStreamWChild w(parent, kHeaderRecordType, kHeaderRecordVersion);
  PutCountedText(w, Name);
  PutCountedText(w, Title);
  PutCountedText(w, ThirdText);
  w.PutInt32(RevisionCount);
  w.PutDouble(Scale);
  w.PutInt32(ViewWidth);
  w.PutInt32(ViewHeight);
  PutCountedText(w, BackgroundImageName);
  w.PutBlob(BackgroundImage.get()); // none stores as an empty image
  w.PutInt32(BackgroundImageKind);
  w.PutInt32(Red);
  w.PutInt32(Green);
  w.PutInt32(Blue);
}

// ---------------------------------------------------------------- page

vPageDef::vPageDef(const ItemList &items, const vPageHeader &header) : vPageHeader(header), Items(items) {}

vPageDef::vPageDef(const char *name, Blob *image) {
  SetFixedText(Name, name);
  SetFixedText(Title, name);
  SetFixedText(ThirdText, name);
  BackgroundImage.reset(image ? CreateBlobCopy(image) : CreateBlob(0));
}

bool vPageDef::Read(pStreamReader &parent) {
  *this = vPageDef();
  pStreamReader r(&parent);
  ReadHeader(r);
  int32_t count = 0;
  // A missing page record and one that ends early both lack the count; only the second counts as a
  // page.
  if (!r.GetInt32(&count))
    return !r.IsEmpty(); // a record that ends after its header holds no items
  if (count < 0)
    return false;
  // Nothing is reserved from the count, so a huge value just ends at the first item that cannot be
  // read.
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<vPageItemDef> item(ReadPageItem(r));
    if (!item)
      return false;
    Items.emplace_back(item.release());
  }
  return true;
}

void vPageDef::Write(pStreamW &parent) const {
  pStreamWChild w(parent, kRecordType, kRecordVersion);
  WriteHeader(w);
  // An empty holder in the list is no item: the count says what follows.
  int32_t count = 0;
  for (const RefHolder<vPageItemDef> &item : Items)
    count += item ? 1 : 0;
  w.PutInt32(count);
  for (const RefHolder<vPageItemDef> &item : Items)
    if (item)
      item->Write(w);
}

vPageItemDef *vPageDef::Item(int32_t index) const {
  return index >= 0 && index < ItemCount() ? Items[static_cast<size_t>(index)].get() : nullptr;
}
