// Test helpers for the viewer items and pages: items of every kind with
// every field set away from its default, their records, and pieces of
// records built by hand the way older writers left them.
#pragma once

#include "base/Blob.h"
#include "base/pStreamRecord.h"
#include "blocks/BlockFixtures_test.h"
#include "blocks/FixedText.h"
#include "pages/vPageItemDef.h"
#include "pages/vPageItemFactory.h"

#include <functional>
#include <string>
#include <typeinfo>

namespace viewerfixtures {

using blockfixtures::Bytes;

/// Whatever fill writes, inside a page-like parent record.
inline Bytes RecordsOf(const std::function<void(pStreamW &)> &fill) { return blockfixtures::InParent(fill); }

/// The item's records inside a parent record.
inline Bytes ItemRecords(const vPageItemDef &item) {
  return RecordsOf([&](pStreamW &w) { item.Write(w); });
}

/// The first item of the parent record in bytes, read through the factory.
inline vPageItemDef *ReadFirstItem(const Bytes &bytes) {
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  return ReadPageItem(parent);
}

/// The class of an item, exactly.
inline vItemClass ClassOf(const vPageItemDef &item) {
  const std::type_info &t = typeid(item);
  if (t == typeid(vTextItemDef))
    return vItemClass::Text;
  if (t == typeid(vLinkItemDef))
    return vItemClass::Link;
  if (t == typeid(vAnalogItemDef))
    return vItemClass::Analog;
  if (t == typeid(vDigitalItemDef))
    return vItemClass::Digital;
  if (t == typeid(vHistGraphItemDef))
    return vItemClass::HistGraph;
  if (t == typeid(vImgItemDef))
    return vItemClass::Image;
  if (t == typeid(vGroupBoxItemDef))
    return vItemClass::GroupBox;
  if (t == typeid(vDnyTextItemDef))
    return vItemClass::DnyText;
  if (t == typeid(vDigitalImgItemDef))
    return vItemClass::DigitalImg;
  return vItemClass::None;
}

/// A common part with every field away from its default, varied by seed.
inline vItemCommon SampleCommon(int seed) {
  vItemCommon c;
  const std::string s = std::to_string(seed);
  c.PointPath.SetByAddress(("Plant" + s).c_str(), "RS485-1", 10 + seed, ("AI" + s).c_str());
  SetFixedText(c.Units, "degC");
  c.Decimals = 2 + seed;
  c.Minimum = -20.5f;
  c.Maximum = 120.25f + static_cast<float>(seed);
  c.ReadOnly = 1;
  SetFixedText(c.Description, ("Supply air temperature " + s).c_str());
  SetFixedText(c.Label, ("Supply " + s).c_str());
  SetFixedText(c.SecondText, "kept");
  c.Digital = 1;
  c.NoDecoration = 1;
  c.Colors = {0x0000FF, 0x00FF00, 0xFF0000, 18.5f, 26.0f};
  c.UseBlockLabel = 0;
  c.UseBlockFormat = 0;
  c.HideWhenOff = 1;
  c.Span = 900.0f;
  SetFixedText(c.AlarmLabels, "High\nLow\nFault");
  c.SilentAlarm = 1;
  c.AutoScale = 1;
  c.Red = 10;
  c.Green = 20 + seed;
  c.Blue = 30;
  return c;
}

inline Blob *SampleImage(const char *text) {
  return CreateBlobCopy(text, static_cast<int32_t>(std::char_traits<char>::length(text)));
}

/// An item of the kind with every field set away from its default (flag 1);
/// kind 0 gives a bare base item. Owned by the caller.
inline vPageItemDef *SampleItem(int32_t kind) {
  vPageItemDef *item = nullptr;
  switch (vItemClassOfKind(kind)) {
  case vItemClass::None:
    item = new vPageItemDef(5, 6, 7, 8, kind);
    break;
  case vItemClass::Text: {
    auto *text = new vTextItemDef(11, 12, 0, 0, 14, 1, "Boiler 1");
    text->Red = 200;
    text->Green = 100;
    text->Blue = 50;
    item = text;
    break;
  }
  case vItemClass::Link:
    item = new vLinkItemDef(1, 2, 80, 20, "To the boiler room", "Boiler room");
    break;
  case vItemClass::Analog:
    item = new vAnalogItemDef(30, 40, 100, 25, SampleCommon(kind), kind);
    break;
  case vItemClass::Digital:
    item = new vDigitalItemDef(30, 40, 16, 16, SampleCommon(kind), kind);
    break;
  case vItemClass::HistGraph: {
    auto *graph = new vHistGraphItemDef(0, 100, 600, 300);
    for (int i = 0; i < 3; ++i)
      graph->Curves.push_back(SampleCommon(i));
    graph->Span = 86400.0;
    SetFixedText(graph->Title, "Temperatures");
    graph->Live = 0;
    SetFixedText(graph->StaticTime, "2026-12-01 00:00");
    item = graph;
    break;
  }
  case vItemClass::Image: {
    auto *image = new vImgItemDef(-5, -6, 320, 240);
    image->Image.reset(SampleImage("\x89PNG\r\n\x1a\n image bytes"));
    SetFixedText(image->Path, "/home/user/pictures/plant.png");
    image->ImageKind = 1;
    image->TrackChanges = 1;
    image->KeepAspect = 0;
    image->KeepSize = 0;
    SetFixedText(image->BlobName, "plant.png");
    item = image;
    break;
  }
  case vItemClass::GroupBox: {
    auto *box = new vGroupBoxItemDef(2, 3, 400, 200);
    SetFixedText(box->Caption, "Air handler");
    item = box;
    break;
  }
  case vItemClass::DnyText: {
    auto *dny = new vDnyTextItemDef(9, 9, 0, 0, SampleCommon(kind));
    SetFixedText(dny->StateTexts, "0=Off\n1=On\n2=Fault");
    dny->FontSize = 16;
    dny->Bold = 1;
    dny->Red = 1;
    dny->Green = 2;
    dny->Blue = 3;
    item = dny;
    break;
  }
  case vItemClass::DigitalImg: {
    auto *digital = new vDigitalImgItemDef(7, 8, 32, 32, kind, SampleCommon(kind));
    digital->FirstImage.reset(SampleImage("first image"));
    SetFixedText(digital->FirstImageName, "off.gif");
    digital->FirstImageKind = 3;
    digital->SecondImage.reset(SampleImage("second image, longer"));
    SetFixedText(digital->SecondImageName, "on.jpg");
    digital->SecondImageKind = 2;
    item = digital;
    break;
  }
  }
  item->Flag = 1;
  if (auto *point = dynamic_cast<vPointItemDef *>(item))
    point->PointFlag = 0; // away from its default too
  return item;
}

/// A version-201 base record of the kind at 1, 2, 3, 4 with flag 0.
inline void WriteBaseRecord(pStreamW &w, int32_t kind) {
  pStreamWChild base(w, static_cast<uint32_t>(kind), 201);
  for (int32_t v : {1, 2, 3, 4, kind})
    base.PutInt32(v);
  base.PutByte(0);
}

/// The fields of a common record up to auto scale (the version-200 body),
/// with the given label, maximum 50 and auto scale 1.
inline void WriteCommonBodyWithoutColour(pStreamW &w, const char *label) {
  for (const char *text : {"Plant", "RS485-1", "12", "AI1", "%"})
    w.PutString(text);
  w.PutInt32(1);
  w.PutFloat(0.0f);
  w.PutFloat(50.0f);
  w.PutByte(0);
  w.PutString("description");
  w.PutString(label);
  w.PutString("");
  w.PutByte(0);
  w.PutByte(0);
  const uint8_t colours[20] = {};
  w.Write(colours, sizeof colours);
  w.PutByte(1);
  w.PutFloat(7200.0f);
  w.PutByte(1);
  w.PutByte(0);
  w.PutString("");
  w.PutByte(0);
  w.PutByte(1);
}

} // namespace viewerfixtures
