// The program canvas draws a hover change and a drag step into the part of
// its buffers they change: after each, the back and pick buffers must be
// what a full redraw makes of the same state, pixel for pixel.
#include "progeditor/DevProgqnImpl.h"

#include "ProgramFixtures_test.h"
#include "forms/DrawObjects.h"
#include "progeditor/ProqnContents.h"
#include "progeditor/QNMonitor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using programfixtures::ProgramDevice;

/// Inputs on rows 0 to 5, two outputs, and a grid of 24 AND blocks each
/// reading the block before it and an input, so that wires cross blocks and
/// one another; the first AND has a register and a note.
struct DenseProgram {
  DenseProgram() {
    char name[16], a[16], b[16];
    for (int32_t i = 0; i < 6; ++i) {
      std::snprintf(name, sizeof name, "In%d", i);
      device.AnalogIn(name, i + 1).Row = i;
    }
    for (int32_t i = 0; i < 24; ++i) {
      std::snprintf(name, sizeof name, "G%d", i);
      if (i == 0)
        std::snprintf(a, sizeof a, "In0");
      else
        std::snprintf(a, sizeof a, "G%d", i - 1);
      std::snprintf(b, sizeof b, "In%d", (i * 5) % 6);
      FncBlkDef &g = device.And(name, a, b);
      g.SetPosition(16000 + (i % 6) * 13000, 6000 + (i / 6) * 11000);
      if (i == 0) {
        g.Register = 41;
        g.Description = "Pump interlock";
      }
    }
    device.AnalogOut("Out0", 1, "In2").Row = 0;
    device.AnalogOut("Out1", 2, "In4").Row = 2;
    contents = CreateProqnContents(device.device.get(), nullptr);
    contents->SetPageWidth(100000);
  }
  int32_t Index(const std::string &n) const {
    for (int32_t i = 0; i < contents->BlockCount(); ++i)
      if (contents->Block(i)->Name() == n)
        return i;
    return -1;
  }
  ProgramDevice device;
  std::unique_ptr<ProqnContentsMgr> contents;
};

struct Buffers {
  QImage back;
  std::vector<uint32_t> pick;
};

Buffers Take(const DevProgqnImpl &c) {
  Buffers b;
  b.back = c.Tools()->GetBackDC()->bitmap()->image().convertToFormat(QImage::Format_RGB32);
  // The pick codes: each pixel's 24 value bits (the fourth byte is no part
  // of a code).
  const DIBSect &pick = *c.PickBuffer();
  const size_t pixels = static_cast<size_t>(pick.width()) * static_cast<size_t>(pick.height());
  b.pick.resize(pixels);
  std::memcpy(b.pick.data(), pick.bits(), pixels * sizeof(uint32_t));
  for (uint32_t &code : b.pick)
    code &= 0xFFFFFF;
  return b;
}

/// The first pixel where the pictures differ, or "" when none does.
std::string Difference(const QImage &a, const QImage &b) {
  if (a.size() != b.size())
    return "sizes differ";
  for (int32_t y = 0; y < a.height(); ++y)
    for (int32_t x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return "pixel " + std::to_string(x) + "," + std::to_string(y);
  return "";
}

class DevProgqnRegionTest : public ::testing::TestWithParam<int32_t> {
protected:
  void SetUp() override { EnsureFormsApplication(); }
  std::unique_ptr<DevProgqnImpl> Canvas(ProqnContents *contents) {
    contents->SetZoom(GetParam());
    auto canvas = std::make_unique<DevProgqnImpl>(nullptr);
    canvas->do_resize(1000, 700);
    canvas->SetContents(contents);
    canvas->Refresh();
    return canvas;
  }
  /// The buffers as they stand equal a full redraw of the same state.
  static void ExpectAsFullRedraw(DevProgqnImpl &c, const std::string &what) {
    const Buffers partial = Take(c);
    // A full redraw of the same state: the monitors (and the pending one)
    // stay as they are.
    const int32_t redraws = c.Redraws(), partials = c.PartialRedraws();
    c.MarkDirty(kDirtyRedraw);
    c.Refresh();
    ASSERT_EQ(c.Redraws(), redraws + 1);
    ASSERT_EQ(c.PartialRedraws(), partials);
    const Buffers full = Take(c);
    EXPECT_EQ(Difference(partial.back, full.back), "") << what;
    EXPECT_TRUE(partial.pick == full.pick) << what;
  }
  /// A client point on wire i: a few pixels before its end, outward.
  static QPoint OnWire(const DevProgqnImpl &c, int32_t i) {
    WirePoint start, end;
    EXPECT_TRUE(c.WireEnds(i, start, end));
    const int32_t dx = end.dir == kWireRight ? 3 : end.dir == kWireLeft ? -3 : 0;
    const int32_t dy = end.dir == kWireDown ? 3 : end.dir == kWireUp ? -3 : 0;
    return QPoint(end.x + dx - c.ScrollX(), end.y + dy - c.ScrollY());
  }
};

TEST_P(DevProgqnRegionTest, HoverChangesDrawOnlyTheirPartAndEqualAFullRedraw) {
  DenseProgram p;
  auto c = Canvas(p.contents.get());
  const int32_t g0 = p.Index("G0");
  const int32_t w = c->BlockTools()->Width(kBlkAND);
  const QPoint g0At = c->BlockPosition(g0) - QPoint(c->ScrollX(), c->ScrollY());
  std::vector<std::pair<std::string, QPoint>> moves;
  for (int32_t i = 0; i < p.contents->ConnectionCount(); i += 5) {
    const QPoint at = OnWire(*c, i);
    if (at.x() >= 0 && at.y() >= 0 && at.x() < 1000 && at.y() < 700 && c->HitTest(at.x(), at.y()).kind == kHitWire)
      moves.push_back({"wire " + std::to_string(i), at});
  }
  ASSERT_GE(moves.size(), 3u);
  // Wire to wire, wire to nothing, onto a block's register and note
  // markers, from them onto a wire and off again.
  moves.insert(moves.begin() + 1, {"off", QPoint(2, 2)});
  moves.push_back({"register", g0At + QPoint(w / 2 + 3, 3)});
  moves.push_back({"note", g0At + QPoint(3, 3)});
  moves.push_back({moves[0].first + " again", moves[0].second});
  moves.push_back({"off again", QPoint(2, 2)});
  for (const auto &[what, at] : moves) {
    const int32_t partial = c->PartialRedraws(), redraws = c->Redraws();
    c->mouse(kMouseMove, 0, at.x(), at.y(), 0);
    EXPECT_EQ(c->Redraws(), redraws + 1) << what;
    EXPECT_EQ(c->PartialRedraws(), partial + 1) << what;
    ExpectAsFullRedraw(*c, what);
  }
  ASSERT_EQ(c->HitTest(moves[moves.size() - 4].second.x(), moves[moves.size() - 4].second.y()).part, kPartRegister);
}

TEST_P(DevProgqnRegionTest, TheBubbleGoesWithTheHoverAsAFullRedrawWouldTakeIt) {
  DenseProgram p;
  auto c = Canvas(p.contents.get());
  const int32_t w = c->BlockTools()->Width(kBlkAND);
  const QPoint at = c->BlockPosition(p.Index("G0")) - QPoint(c->ScrollX(), c->ScrollY()) + QPoint(w / 2 + 3, 3);
  c->mouse(kMouseMove, 0, at.x(), at.y(), 0);
  for (int32_t i = 0; i < 30 && !c->Bubble(); ++i)
    c->Tick();
  ASSERT_TRUE(c->Bubble());
  ExpectAsFullRedraw(*c, "bubble shown");
  const int32_t partial = c->PartialRedraws();
  c->mouse(kMouseMove, 0, 2, 2, 0);
  EXPECT_FALSE(c->Bubble());
  EXPECT_EQ(c->PartialRedraws(), partial + 1);
  ExpectAsFullRedraw(*c, "bubble gone");
}

TEST_P(DevProgqnRegionTest, DragStepsDrawOnlyWhatMovesAndEqualAFullRedraw) {
  DenseProgram p;
  auto c = Canvas(p.contents.get());
  struct Case {
    const char *block;
    QPoint step;
  } cases[] = {{"G7", {37, 23}}, {"G14", {-41, -17}}, {"In1", {5, 29}}, {"Out1", {-3, -31}}};
  for (const Case &k : cases) {
    const int32_t index = p.Index(k.block);
    ASSERT_GE(index, 0) << k.block;
    const int32_t w = c->BlockTools()->Width(p.contents->Block(index)->Type());
    QPoint at = c->BlockPosition(index) - QPoint(c->ScrollX(), c->ScrollY()) + QPoint(w / 4, w / 2 + 2);
    c->mouse(kMouseLeft, 1, at.x(), at.y(), kMkLButton);
    ASSERT_TRUE(c->Dragging()) << k.block;
    for (int32_t i = 0; i < 5; ++i) {
      at += k.step;
      const int32_t partial = c->PartialRedraws();
      c->mouse(kMouseMove, 1, at.x(), at.y(), kMkLButton);
      EXPECT_EQ(c->PartialRedraws(), partial + 1) << k.block << " " << i;
      ExpectAsFullRedraw(*c, std::string(k.block) + " step " + std::to_string(i));
    }
    c->mouse(kMouseLeft, 0, at.x(), at.y(), 0);
    c->Refresh();
  }
}

TEST_P(DevProgqnRegionTest, LiveMonitorsAndThePendingMonitorFollowHoverAndDrag) {
  DenseProgram p;
  auto c = Canvas(p.contents.get());
  c->SetLiveMode();
  c->Refresh();
  // A monitor on the first run of each of two wires that leave a
  // right-facing start.
  std::vector<int32_t> watched;
  for (int32_t i = 0; i < p.contents->ConnectionCount() && watched.size() < 2; ++i) {
    WirePoint start, end;
    if (!c->WireEnds(i, start, end) || start.dir != kWireRight || !p.contents->Connection(i)->to ||
        c->WireGraphics()->SegmentLength(start, end, 2) < 80)
      continue;
    if (const std::optional<MonitorRecord> r = c->RecordAt(i, start.x + 4, start.y)) {
      p.contents->AddMonitor(*r);
      watched.push_back(i);
    }
  }
  ASSERT_EQ(watched.size(), 2u);
  c->Redraw();
  ASSERT_EQ(c->MonitorCount(), 2);
  const auto client = [&c](QPoint canvas) { return canvas - QPoint(c->ScrollX(), c->ScrollY()); };
  QNMonitor &m = *c->Monitor(0);
  const QPoint onMonitor = client(m.ItemOrigin() + QPoint(m.Item()->GetWidth() / 2, m.Item()->GetHeight() / 2));
  WirePoint start, end;
  ASSERT_TRUE(c->WireEnds(watched[0], start, end));
  // Along the first run of the watched wire: each point a pending monitor.
  const int32_t run = c->WireGraphics()->SegmentLength(start, end, 2);
  const QPoint along1 = client(QPoint(start.x + run * 6 / 10, start.y));
  const QPoint along2 = client(QPoint(start.x + run * 8 / 10, start.y));
  ASSERT_EQ(c->HitTest(along1.x(), along1.y()).kind, kHitWire);
  struct Move {
    const char *what;
    QPoint at;
    int32_t pending; ///< 1 a pending monitor, 0 none, -1 either (wires may share the run)
  } moves[] = {{"onto the watched wire", along1, 1}, {"along it", along2, -1},
               {"onto its monitor", onMonitor, 0},   {"off", QPoint(2, 2), 0},
               {"onto it again", along1, 1},         {"onto the monitor from the wire", onMonitor, 0}};
  for (const Move &k : moves) {
    const int32_t partial = c->PartialRedraws();
    c->mouse(kMouseMove, 0, k.at.x(), k.at.y(), 0);
    if (k.pending >= 0)
      EXPECT_EQ(c->Pending() != nullptr, k.pending == 1) << k.what;
    EXPECT_EQ(c->PartialRedraws(), partial + 1) << k.what;
    ExpectAsFullRedraw(*c, k.what);
  }
  EXPECT_EQ(c->Hover().kind, kHitMonitor);
  // A new value redraws the monitor alone.
  c->mouse(kMouseMove, 0, 2, 2, 0);
  // Dragging the block a watched wire leaves: its monitor follows.
  const ProqnConnection *wire = p.contents->Connection(watched[1]);
  int32_t from = -1;
  for (int32_t i = 0; i < p.contents->BlockCount(); ++i)
    if (p.contents->Block(i) == wire->from)
      from = i;
  ASSERT_GE(from, 0);
  const int32_t w = c->BlockTools()->Width(wire->from->Type());
  QPoint at = client(c->BlockPosition(from)) + QPoint(w / 4, w / 2 + 2);
  c->mouse(kMouseLeft, 1, at.x(), at.y(), kMkLButton);
  ASSERT_TRUE(c->Dragging());
  for (int32_t i = 0; i < 4; ++i) {
    at += QPoint(23, -19);
    const int32_t partial = c->PartialRedraws();
    c->mouse(kMouseMove, 1, at.x(), at.y(), kMkLButton);
    EXPECT_EQ(c->PartialRedraws(), partial + 1) << i;
    ExpectAsFullRedraw(*c, "live drag step " + std::to_string(i));
  }
  c->mouse(kMouseLeft, 0, at.x(), at.y(), 0);
}

INSTANTIATE_TEST_SUITE_P(Zooms, DevProgqnRegionTest, ::testing::Values(100, 200),
                         [](const ::testing::TestParamInfo<int32_t> &info) {
                           return "Zoom" + std::to_string(info.param);
                         });

} // namespace
