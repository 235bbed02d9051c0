#include "pages/vPageItemFactory.h"

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "pages/vPageItemDef.h"

vPageItemDef *ReadPageItem(pStreamReader &parent) {
  // The kind is the type of the next record's header, looked at without
  // taking the record.
  if (parent.IsEmpty() || parent.Remaining() < kRecordHeaderSize)
    return nullptr;
  const pStreamHeader header = pStreamHeader::Decode(parent.Next());
  if (header.type >= static_cast<uint32_t>(kPageItemKindCount))
    return nullptr;
  // A base record that overruns its parent is no item: its kind, place and
  // size cannot be read.
  if (header.length < 0 || header.length > parent.Remaining() - kRecordHeaderSize)
    return nullptr;
  switch (vItemClassOfKind(static_cast<int32_t>(header.type))) {
  case vItemClass::Text:
    return new vTextItemDef(parent);
  case vItemClass::Link:
    return new vLinkItemDef(parent);
  case vItemClass::Analog:
    return new vAnalogItemDef(parent);
  case vItemClass::Digital:
    return new vDigitalItemDef(parent);
  case vItemClass::HistGraph:
    return new vHistGraphItemDef(parent);
  case vItemClass::Image:
    return new vImgItemDef(parent);
  case vItemClass::GroupBox:
    return new vGroupBoxItemDef(parent);
  case vItemClass::DnyText:
    return new vDnyTextItemDef(parent);
  case vItemClass::DigitalImg:
    return new vDigitalImgItemDef(parent);
  case vItemClass::None:
    break;
  }
  return nullptr;
}

vPageItemDef *ClonePageItem(const vPageItemDef &item) {
  if (vItemClassOfKind(item.Kind) == vItemClass::None)
    return nullptr;
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter top(stream.get(), 0, 0);
    item.Write(top);
  }
  stream->Seek(0);
  pStreamReader top(stream->AsBlob());
  return ReadPageItem(top);
}
