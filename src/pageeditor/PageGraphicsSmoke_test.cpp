// The page editing model over the real viewer graphics and the program's
// pictures: a page of every kind, decorated and plain, drawn headless
// through the model into pictures for a person to review; the test reads
// back what the model holds for it (one wrapper per item, each rectangle and
// graphic kind, the captions the graphics were made with, the sizes written
// back) and that every item put ink inside its rectangle.
#include "forms/testkit/FormHarness.h"
#include "graphics/SizedDrawingTools.h"
#include "pageeditor/PageContents.h"
#include "pageeditor/PageEditorFixtures_test.h"
#include "project/ProjectMgr.h"
#include "testkit/ReviewFolder.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pageeditortest;
using pagefixtures::FakeProject;

/// PNG bytes of a small picture: a sky, a hill, a sun.
Blob *PictureBlob(QColor sky) {
  QImage image(120, 80, QImage::Format_RGB32);
  image.fill(sky);
  QPainter p(&image);
  p.setBrush(QColor(60, 150, 70));
  p.drawEllipse(QPoint(60, 95), 80, 40);
  p.setBrush(QColor(250, 200, 40));
  p.drawEllipse(QPoint(95, 20), 10, 10);
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return CreateBlobCopy(bytes.constData(), static_cast<int32_t>(bytes.size()));
}

/// What the graphic of a kind reports.
int32_t ReportedKind(int32_t kind, bool plain) {
  switch (kind) {
  case kItemText:
    return kGrKindText;
  case kItemLink:
    return kGrKindLink;
  case kItemGraph:
    return kGrKindTrend;
  case kItemImage:
  case kItemCustomDigital:
    return kGrKindImageFile;
  case kItemGroupBox:
    return kGrKindGroupBox;
  case kItemSmallGraph:
    return kPageGrKindSmallGraph;
  case kItemNumeric:
  case kItemDnyText:
    return plain ? kGrKindText : kPageGrKindPicture;
  default:
    return kPageGrKindPicture;
  }
}

/// The caption each kind's graphic is made with (the texts of MakeItem).
std::vector<std::string> Captions(int32_t kind, bool plain) {
  switch (kind) {
  case kItemText:
    return {"Hello"};
  case kItemLink:
    return {"Go"};
  case kItemGraph:
    return {"Trend"};
  case kItemGroupBox:
    return {"Zone"};
  case kItemImage:
  case kItemCustomDigital:
    return {""};
  case kItemNumeric:
    return {plain ? "##.#degF" : "Lbl"};
  case kItemDnyText:
    return plain ? std::vector<std::string>{"Off"} : std::vector<std::string>{"Off", "Lbl"};
  case kItemAlarm:
    return {plain ? "High temp" : "Lbl \r\n \r\nHigh temp"};
  default:
    return {plain ? "" : "Lbl"};
  }
}

TEST(PageGraphicsSmoke, APageOfEveryKindDrawnThroughTheModel) {
  EnsureFormsApplication();
  RefHolder<ProjectMgr> saved = theProjectMgr;
  theProjectMgr.reset(CreateProjectMgr());
  theProjectMgr->SetBlob("pic.png", PictureBlob(QColor(150, 200, 250)));
  theProjectMgr->SetBlob("on.png", PictureBlob(QColor(250, 220, 160)));
  RecordingMainForm mainForm;

  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "decorated");
    FakeProject project;
    RefHolder<PageDef> page = CreatePageDef(&project, plain ? "Plain" : "Decorated");
    // 160000 × 100000 logical units on a canvas of 1600 × 1000 pixels.
    std::unique_ptr<SizedDrawingTools> tools(CreatePageDrawingTools(nullptr, 1600, 1000, 1600, 1000, 1.0));
    ASSERT_EQ(tools->GetScale(), 1000);
    std::vector<PageItemDef *> items;
    for (int32_t kind = 1; kind <= 22; ++kind) {
      const int32_t column = (kind - 1) % 6, row = (kind - 1) / 6;
      RefHolder<PageItemDef> item =
          MakeItem(page.get(), kind, 1500 + column * 26500, 1000 + row * 25000, 22000, 16000, plain);
      if (kind == kItemDnyText) {
        auto &d = static_cast<DnyTextItemDef &>(*item).GetVDef();
        std::snprintf(d.StateTexts, sizeof d.StateTexts, "0,Off\r\n1,On");
        d.FontSize = 14;
      }
      page->InsertItem(item, -1);
      items.push_back(item.get());
    }
    RecordingGraphics graphics(&ViewerPageGraphics());
    std::unique_ptr<PageContents> model(CreatePageContents(page.get(), tools.get(), &graphics));
    ASSERT_EQ(model->Count(), 22);

    std::vector<std::string> captions;
    for (int32_t kind = 1; kind <= 22; ++kind)
      for (const std::string &c : Captions(kind, plain))
        captions.push_back(c);
    EXPECT_EQ(graphics.captions, captions);

    QImage canvas(1600, 1000, QImage::Format_RGB32);
    const QColor back(240, 240, 240);
    canvas.fill(back);
    DrawContext dc(&canvas);
    for (int32_t i = 0; i < model->Count(); ++i)
      model->Item(i)->Draw(&dc);
    model->Select(model->Count() - 1);
    model->Item(model->Count() - 1)->Draw(&dc);

    for (int32_t i = 0; i < model->Count(); ++i) {
      PageGrItem *w = model->Item(i);
      const vPageItemDef &v = w->GetDef()->GetVDef();
      SCOPED_TRACE(PageItemKindName(v.Kind));
      GrItem *g = w->GetGrItem();
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->GetKind(), ReportedKind(v.Kind, plain));
      GrRect r;
      w->GetRect(r);
      EXPECT_EQ(r, (GrRect{tools->ToDeviceX(v.X), tools->ToDeviceY(v.Y), tools->ToDeviceX(v.X) + g->GetWidth(),
                           tools->ToDeviceY(v.Y) + g->GetHeight()}));
      EXPECT_GT(g->GetWidth(), 10);
      EXPECT_GT(g->GetHeight(), 10);
      EXPECT_EQ(v.Width, tools->UnscaleX(g->GetWidth()));
      EXPECT_EQ(v.Height, tools->UnscaleY(g->GetHeight()));
      int32_t inked = 0;
      for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, 1000); ++y)
        for (int32_t x = std::max(r.left, 0); x < std::min(r.right, 1600); ++x)
          inked += canvas.pixelColor(x, y) != back;
      EXPECT_GT(inked, (r.right - r.left) * (r.bottom - r.top) / 50) << "little drawn";
    }
    // The pictures' nominal sizes, through the tools' rounding.
    auto nominal = [&](int32_t n) { return tools->UnscaleX(tools->ScaleX(n)); };
    EXPECT_EQ(items[kItemGauge - 1]->GetVDef().Width, nominal(plain ? 22000 : 24425));
    EXPECT_EQ(items[kItemAlarm - 1]->GetVDef().Height, nominal(plain ? 14500 : 17000));
    // Sizable items keep theirs.
    EXPECT_EQ(items[kItemGraph - 1]->GetVDef().Width, 22000);
    EXPECT_EQ(items[kItemGroupBox - 1]->GetVDef().Height, 16000);

    const std::string png =
        testkit::ReviewFolder(QUILLON_REVIEW_DIR) + (plain ? "/page_items_plain.png" : "/page_items.png");
    EXPECT_TRUE(canvas.save(QString::fromStdString(png))) << png;
  }
  theProjectMgr = saved;
}

} // namespace
