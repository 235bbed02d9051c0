// Test helpers for pages and page items: a project stand-in that owns pages
// and answers block look-ups, an item of every kind with its fields away
// from their defaults, and pages and items stored the way a project stores
// them.
#pragma once

#include "base/Blob.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/RecordBytes_test.h"
#include "base/pStreamRecord.h"
#include "blocks/AVFncBlkDef.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"
#include "defs/Cord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pagefixtures {

using Bytes = std::vector<uint8_t>;

inline Cord MakeCord(const char *controller, const char *comm, int32_t address, const char *block) {
  Cord cord;
  cord.Set(controller, comm, address, block);
  return cord;
}

/// The owner of pages: counts change reports, records the addresses asked
/// for and answers them from its blocks (a block is found by its level-4
/// address).
class FakeProject : public PageDefParent {
public:
  void PageDefChanged() override { ++changes; }
  FncBlkDef *GetBlockByCord(const Cord &cord) override {
    asked.push_back(cord);
    for (auto &[address, block] : blocks)
      if (address.Equals(cord))
        return block.get();
    return nullptr;
  }
  /// A new analog value block named name at controller.comm.address.
  FncBlkDef *AddBlock(const char *controller, const char *comm, int32_t address, const char *name) {
    blocks.emplace_back(MakeCord(controller, comm, address, name), std::make_unique<AVFncBlkDef>(name));
    return blocks.back().second.get();
  }

  int changes = 0;
  std::vector<Cord> asked;
  std::vector<std::pair<Cord, std::unique_ptr<FncBlkDef>>> blocks;
};

/// The owner of loose items (no page): counts change reports.
class FakePage : public PageItemDefParent {
public:
  void PageItemChanged() override { ++changes; }
  FncBlkDef *GetBlockByCord(const Cord &cord) override { return project ? project->GetBlockByCord(cord) : nullptr; }

  int changes = 0;
  FakeProject *project = nullptr;
};

/// Bytes of a blob made from text.
inline Blob *TextBlob(const char *text) { return CreateBlobCopy(text, static_cast<int32_t>(std::strlen(text))); }

/// A common point part whose every field is away from its default; salt
/// tells parts apart.
inline vItemCommon BusyCommon(int salt) {
  vItemCommon c;
  const std::string s = std::to_string(salt);
  c.PointPath.Set(("CTL" + s).c_str(), "COMM1", "3", ("AV" + s).c_str());
  std::strcpy(c.Units, "degC");
  c.Decimals = 2 + salt;
  c.Minimum = -5.5f;
  c.Maximum = 250.25f;
  c.ReadOnly = 1;
  std::strcpy(c.Description, "supply air");
  std::strcpy(c.Label, "Supply");
  std::strcpy(c.SecondText, "second");
  c.Digital = 1;
  c.NoDecoration = 1;
  c.Colors = {1, 2, 3, 10.5f, 20.5f};
  c.UseBlockLabel = 0;
  c.UseBlockFormat = 0;
  c.HideWhenOff = 1;
  c.Span = 600.0f;
  std::strcpy(c.AlarmLabels, "High\nLow");
  c.SilentAlarm = 1;
  c.AutoScale = 1;
  c.Red = 11;
  c.Green = 22;
  c.Blue = 33;
  return c;
}

/// An item of the kind (1 to 22) for page, with every field of its viewer
/// definition away from its default.
inline RefHolder<PageItemDef> BusyItem(PageItemDefParent *page, int32_t kind) {
  const int32_t x = 10 + kind, y = 20 + kind, w = 30 + kind, h = 40 + kind;
  PageItemDef *item = nullptr;
  switch (vItemClassOfKind(kind)) {
  case vItemClass::Text: {
    auto *text = new TextItemDef(page, x, y, w, h, 14, true, "Boiler room");
    text->GetVDef().Red = 200;
    text->GetVDef().Green = 100;
    text->GetVDef().Blue = 50;
    item = text;
    break;
  }
  case vItemClass::Link:
    item = new LinkItemDef(page, x, y, w, h, "To plant", "Plant");
    break;
  case vItemClass::HistGraph: {
    auto *graph = new GraphItemDef(page, x, y, w, h);
    for (int i = 0; i < 3; ++i)
      graph->GetVDef().Curves.push_back(BusyCommon(i));
    graph->GetVDef().Span = 3600.0;
    std::strcpy(graph->GetVDef().Title, "Temperatures");
    graph->GetVDef().Live = 0;
    std::strcpy(graph->GetVDef().StaticTime, "2026-01-02 03:04");
    item = graph;
    break;
  }
  case vItemClass::Image: {
    auto *image = new ImgItemDef(page, x, y, w, h);
    auto &def = image->GetVDef();
    def.Image.reset(TextBlob("\x89PNG image bytes"));
    std::strcpy(def.Path, "/pictures/plant.png");
    def.ImageKind = 1;
    def.TrackChanges = 1;
    def.KeepAspect = 0;
    def.KeepSize = 0;
    std::strcpy(def.BlobName, "ABCDEF.png");
    item = image;
    break;
  }
  case vItemClass::GroupBox: {
    auto *box = new GroupBoxItemDef(page, x, y, w, h);
    std::strcpy(box->GetVDef().Caption, "Pumps");
    item = box;
    break;
  }
  case vItemClass::Analog:
    item = new AnalogItemDef(page, vAnalogItemDef(x, y, w, h, BusyCommon(kind), kind));
    break;
  case vItemClass::Digital:
    item = new DigitalItemDef(page, vDigitalItemDef(x, y, w, h, BusyCommon(kind), kind));
    break;
  case vItemClass::DnyText: {
    vDnyTextItemDef def(x, y, w, h, BusyCommon(kind));
    std::strcpy(def.StateTexts, "0,Off\n1,On");
    def.FontSize = 9;
    def.Bold = 1;
    def.Red = 1;
    def.Green = 2;
    def.Blue = 3;
    item = new DnyTextItemDef(page, def);
    break;
  }
  case vItemClass::DigitalImg: {
    vDigitalImgItemDef def(x, y, w, h, kind, BusyCommon(kind));
    def.FirstImage.reset(TextBlob("first picture"));
    def.SecondImage.reset(TextBlob("second picture"));
    std::strcpy(def.FirstImageName, "off.png");
    std::strcpy(def.SecondImageName, "on.gif");
    def.FirstImageKind = 1;
    def.SecondImageKind = 3;
    item = new DigitalImgItemDef(page, def);
    break;
  }
  case vItemClass::None:
    return {};
  }
  item->GetVDef().Flag = 1;
  return RefHolder<PageItemDef>(item);
}

/// Whatever fill writes, inside a project-like parent record.
inline Bytes InProjectRecord(const std::function<void(pStreamW &)> &fill) {
  return RecordBytes(fill, 1123456789, 5607);
}

/// The item's records as its page stores them.
inline Bytes StoredItem(const PageItemDef &item) {
  return InProjectRecord([&](pStreamW &parent) { item.Write(parent); });
}

/// The page's record 6500 inside a parent record.
inline Bytes StoredPage(const PageDef &page) {
  return InProjectRecord([&](pStreamW &parent) { EXPECT_TRUE(page.Write(parent)); });
}

/// The first page stored in bytes, read for parent.
inline RefHolder<PageDef> ReadPage(const Bytes &bytes, PageDefParent *parent = nullptr) {
  pStreamReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  return ReadPageDef(parent, reader);
}

/// A page under parent with one busy item of every kind 1 to 22, a
/// background image and every header field away from its default.
inline RefHolder<PageDef> BusyPage(PageDefParent *parent) {
  RefHolder<PageDef> page = CreatePageDef(parent, "Plant");
  page->SetTitle("Plant room");
  page->SetScale(1.25);
  page->SetViewWidth(1275);
  page->SetViewHeight(675);
  page->SetSize(1600, 800);
  page->SetBackColor(10, 20, 30);
  page->SetBackgroundImage("/pictures/back.jpg", "JPEG bytes", 10, 2);
  for (int32_t kind = 1; kind <= 22; ++kind)
    page->InsertItem(BusyItem(page.get(), kind), -1);
  return page;
}

/// The bytes of a file (none when it cannot be read).
inline std::vector<uint8_t> FileBytes(const std::string &path) {
  std::vector<uint8_t> bytes;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF)
      bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

/// Writes bytes as the whole file at path.
inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty())
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

} // namespace pagefixtures
