// Test helpers that build viewer pages in the old layout of project files
// 5002 to 5505: the page record (scale, name, item count, items, title) and
// each item's kind code with its geometry, point, text, link and graph
// records, inside a project-like parent record. Every writer can be cut
// short or given wrong counts, to make damaged pages too.
#pragma once

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "pages/HistTimeWindow.h"
#include "defs/Cord.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace legacyfixtures {

using Bytes = std::vector<uint8_t>;
using Part = std::function<void(pStreamW &)>;

// The old kind codes.
inline constexpr int32_t kOldBarGraph = 1;
inline constexpr int32_t kOldLED = 2;
inline constexpr int32_t kOldUnused = 3;
inline constexpr int32_t kOldText = 4;
inline constexpr int32_t kOldLink = 7;
inline constexpr int32_t kOldNumeric = 8;
inline constexpr int32_t kOldGraph = 9;

/// A raw 256-byte text field: the text, then zeros.
inline void PutRawText(pStreamW &w, const std::string &text) {
  char field[256] = {};
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), sizeof field));
  w.Write(field, sizeof field);
}

inline Cord OldCord(const char *controller, const char *comm, int32_t address, const char *block) {
  Cord cord;
  cord.Set(controller, comm, address, block);
  return cord;
}

struct Geometry {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

/// The geometry record (any type): four raw i32.
inline void PutGeometry(pStreamW &page, const Geometry &g) {
  pStreamWChild r(page, 1, 100);
  r.PutInt32(g.x);
  r.PutInt32(g.y);
  r.PutInt32(g.width);
  r.PutInt32(g.height);
}

/// A point item (kinds 1, 2, 8): the kind, the geometry, the point record
/// (Cord, read-only byte, and from version 103 label and description).
inline Part PointItem(int32_t kind, Geometry g, Cord cord, uint8_t readOnly, uint32_t version,
                      std::string label = {}, std::string description = {}) {
  return [=](pStreamW &page) {
    page.PutInt32(kind);
    PutGeometry(page, g);
    pStreamWChild r(page, 2, version);
    cord.Write(r);
    r.PutByte(readOnly);
    if (version >= 103) {
      r.PutString(label.c_str());
      r.PutString(description.c_str());
    }
  };
}

/// A text item (kinds 4 to 6): the kind, the geometry, the style and the text.
inline Part TextItem(int32_t kind, Geometry g, int32_t style, std::string text) {
  return [=](pStreamW &page) {
    page.PutInt32(kind);
    PutGeometry(page, g);
    pStreamWChild r(page, 3, 100);
    r.PutInt32(style);
    PutRawText(r, text);
  };
}

/// A link item (kind 7): the kind, the geometry, the shown name and the target.
inline Part LinkItem(Geometry g, std::string name, std::string target) {
  return [=](pStreamW &page) {
    page.PutInt32(kOldLink);
    PutGeometry(page, g);
    pStreamWChild r(page, 4, 100);
    PutRawText(r, name);
    PutRawText(r, target);
  };
}

/// A graph item (kind 9): the kind, the geometry, the curve count, one Cord
/// per curve and, from version 101, a time window of span row spanRow.
inline Part GraphItem(Geometry g, uint32_t version, std::vector<Cord> curves, int32_t spanRow = 13) {
  return [=](pStreamW &page) {
    page.PutInt32(kOldGraph);
    PutGeometry(page, g);
    pStreamWChild r(page, 5, version);
    r.PutInt32(static_cast<int32_t>(curves.size()));
    for (const Cord &cord : curves)
      cord.Write(r);
    if (version >= 101) {
      pStreamWChild window(r, HistTimeWindow::kRecordType, HistTimeWindow::kRecordVersion);
      window.PutInt32(HistTimeWindow::kModeEnding);
      window.PutUInt64(0);
      window.PutInt32(spanRow);
    }
  };
}

/// Bytes written as they stand (a bare kind code, a damaged part).
inline Part Raw(std::function<void(pStreamW &)> fill) { return fill; }

struct OldPage {
  double scale = 1.5;
  std::string name = "Boiler";
  std::vector<Part> items;
  std::string title = "Boiler room";
  /// The item count stored; the number of items when not set.
  std::optional<int32_t> count;
  bool withTitle = true;
  uint32_t type = 6000;
  uint32_t version = 100;
};

/// The page record's body bytes.
inline void PutPageBody(pStreamW &r, const OldPage &page) {
  r.PutDouble(page.scale);
  PutRawText(r, page.name);
  r.PutInt32(page.count.value_or(static_cast<int32_t>(page.items.size())));
  for (const Part &item : page.items)
    item(r);
  if (page.withTitle)
    PutRawText(r, page.title);
}

/// A project-like parent record holding the given parts.
inline Bytes InProject(const std::vector<Part> &parts) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter parent(s.get(), 1123456789, 5400);
    for (const Part &part : parts)
      part(parent);
  }
  return {s->Data(), s->Data() + s->Size()};
}

inline Part PageRecord(const OldPage &page) {
  return [=](pStreamW &parent) {
    pStreamWChild r(parent, page.type, page.version);
    PutPageBody(r, page);
  };
}

/// One old page in a project-like parent record.
inline Bytes StoredOldPage(const OldPage &page) { return InProject({PageRecord(page)}); }

/// The body bytes of the page record alone.
inline Bytes OldPageBody(const OldPage &page) {
  const Bytes whole = StoredOldPage(page);
  return {whole.begin() + 2 * kRecordHeaderSize, whole.end()};
}

/// A parent record holding one page record whose body is exactly body.
inline Bytes PageWithBody(const Bytes &body) {
  return InProject({[&](pStreamW &parent) {
    pStreamWChild r(parent, 6000, 100);
    if (!body.empty())
      r.Write(body.data(), static_cast<int32_t>(body.size()));
  }});
}

} // namespace legacyfixtures
