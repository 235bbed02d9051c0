// The text, link and tool-tip page items: the text's border by creator, the
// link's keys, grip, hover and width, the tool tip's balloon by highlight.
#include "graphics/GrPageItems.h"

#include "base/TextHelpers.h"
#include "graphics/GrTextObjects.h"
#include "graphics/GrToolTip.h"
#include "graphics/ValueObjectsTestKit.h"

#include <memory>
#include <string>
#include <vector>

namespace {

class LinkOwner final : public GrItemParent {
public:
  bool ItemEvent(int32_t itemId, int32_t code) override {
    EXPECT_EQ(itemId, 0);
    events.push_back(code);
    return true;
  }
  std::vector<int32_t> events;
};

/// Whether any white pixel lies in the ring 1..4 pixels outside the item.
bool WhiteAround(const StripedPage &page, int32_t x, int32_t y, int32_t w, int32_t h) {
  const ColorRef white = RGBRef(255, 255, 255);
  for (int32_t py = y - 4; py < y + h + 4; ++py)
    for (int32_t px = x - 4; px < x + w + 4; ++px) {
      const bool inside = px >= x && px < x + w && py >= y && py < y + h;
      if (!inside && page.At(px, py) == white)
        return true;
    }
  return false;
}

TEST(GrPageItemsTest, ATextIsFramedOnlyWhenTheCreatorAsks) {
  auto tools = ToolsOfScale(1000);
  const GrColor navy = StdColor(5);
  const struct {
    const char *text;
    bool viewer; ///< the viewer's item: never a border
    bool border;
  } cases[] = {
      {"Second floor", true, false}, {"", true, false},        {"Second floor", false, false},
      {"", false, true},             {" , \t\r\n", false, true}, {"  x ", false, false},
  };
  for (const auto &c : cases) {
    // The creators' rule: the viewer passes noBorder true, the page editor
    // not IsBlankText.
    const bool noBorder = c.viewer ? true : !IsBlankText(c.text);
    std::unique_ptr<GrItem> item(
        CreateGrItemText(tools.get(), "Times New Roman", navy, c.text, 9, true, noBorder, 0, 0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetKind(), kGrKindText);
    StripedPage page(item->GetWidth() + 40, item->GetHeight() + 40);
    item->Draw(&page.dc, 20, 20, false, false);
    EXPECT_EQ(WhiteAround(page, 20, 20, item->GetWidth(), item->GetHeight()), c.border)
        << '"' << c.text << "\" " << c.viewer;
    EXPECT_FALSE(item->LButtonDown(5, 5, 0));
    EXPECT_FALSE(item->KeyChar('\r'));
    EXPECT_FALSE(item->MouseHover(5, 5));
  }
  // The text is cut to 255 characters, as wide as the text object of those.
  const std::string longText(300, 'i');
  std::unique_ptr<GrItem> item(
      CreateGrItemText(tools.get(), "Times New Roman", navy, longText.c_str(), 9, false, true, 0, 0));
  std::unique_ptr<GrText> shape(
      CreateGrText("Times New Roman", navy, longText.substr(0, 255).c_str(), tools.get(), 9, false, false));
  EXPECT_EQ(item->GetWidth(), shape->GetWidth());
}

TEST(GrPageItemsTest, ALinkAnswersEnterAndIsResizedOnlyByItsGrip) {
  auto tools = ToolsOfScale(1000);
  LinkOwner owner;
  std::unique_ptr<GrPointItem> link(CreateGrItemLink(tools.get(), "Boiler room", 180, 0, &owner));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->GetKind(), kGrKindLink);
  EXPECT_EQ(link->GetWidth(), 180);
  // Keys.
  for (char c : std::string("x 0\x1b\b\n", 6))
    EXPECT_FALSE(link->KeyChar(c)) << int(c);
  EXPECT_FALSE(link->KeyChar('\0'));
  EXPECT_TRUE(owner.events.empty());
  EXPECT_TRUE(link->KeyChar('\r'));
  EXPECT_EQ(owner.events, (std::vector<int32_t>{3}));
  EXPECT_FALSE(link->KeyDown(0x0D));
  // No value.
  EXPECT_FALSE(link->SetValue(42));
  EXPECT_EQ(link->GetValue(), 0);

  // Where the grip and the text are.
  std::unique_ptr<GrLink> shape(CreateGrLink("Times New Roman", 5, "Boiler room", 180, tools.get()));
  QPoint grip(-1, -1), text(-1, -1);
  for (int32_t y = 0; y < shape->GetHeight() && text.x() < 0; ++y)
    for (int32_t x = 0; x < shape->GetWidth(); ++x)
      if (shape->TrackHover(x, y) && !shape->HitGrip(x, y)) {
        text = {x, y};
        break;
      }
  for (int32_t y = 0; y < shape->GetHeight() + 2 && grip.x() < 0; ++y)
    for (int32_t x = 0; x < shape->GetWidth() + 2; ++x)
      if (shape->HitGrip(x, y)) {
        grip = {x, y};
        break;
      }
  ASSERT_GE(text.x(), 0);
  ASSERT_GE(grip.x(), 0);
  // A press on the text starts no drag; one on the grip does, and the moves
  // set the width.
  EXPECT_FALSE(link->LButtonDown(text.x(), text.y(), 0));
  EXPECT_TRUE(link->LButtonDown(grip.x(), grip.y(), 0));
  link->MouseMove(260, grip.y());
  EXPECT_EQ(link->GetWidth(), 260);
  link->MouseMove(-50, grip.y());
  EXPECT_EQ(link->GetWidth(), 1);
  link->MouseMove(150, grip.y());
  link->LButtonUp(150, grip.y());
  EXPECT_EQ(link->GetWidth(), 150);
  // A rebuild goes back to the width it was made with.
  link->Create(tools.get());
  EXPECT_EQ(link->GetWidth(), 180);

  // Hover: true once on entering the text and once on leaving it.
  EXPECT_FALSE(link->MouseHover(0, 0));
  EXPECT_TRUE(link->MouseHover(text.x(), text.y()));
  EXPECT_FALSE(link->MouseHover(text.x() + 1, text.y()));
  EXPECT_FALSE(link->MouseHover(text.x(), text.y()));
  EXPECT_TRUE(link->MouseHover(0, 0));
  EXPECT_FALSE(link->MouseHover(1, 0));
  EXPECT_EQ(owner.events, (std::vector<int32_t>{3}));
}

TEST(GrPageItemsTest, TheToolTipItemDrawsThePointerUpWhenHighlighted) {
  auto tools = ToolsOfScale(1000);
  const std::string text = "Supply fan status";
  std::unique_ptr<GrItem> item(CreateGrItemQNToolTip(tools.get(), text.c_str(), 0, 0));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetKind(), kGrKindToolTip);
  std::unique_ptr<GrToolTip> up(CreateGrToolTip(text.c_str(), false, tools.get(), nullptr));
  std::unique_ptr<GrToolTip> down(CreateGrToolTip(text.c_str(), true, tools.get(), nullptr));
  EXPECT_EQ(item->GetWidth(), up->GetWidth());
  EXPECT_EQ(item->GetHeight(), up->GetHeight());
  const int32_t w = up->GetWidth() + 40, h = up->GetHeight() + 40;
  StripedPage itemUp(w, h), itemDown(w, h), tipUp(w, h), tipDown(w, h);
  item->Draw(&itemUp.dc, 20, 20, true, false);
  item->Draw(&itemDown.dc, 20, 20, false, true);
  up->Draw(&tipUp.dc, 20, 20);
  down->Draw(&tipDown.dc, 20, 20);
  EXPECT_EQ(itemUp.image, tipUp.image);
  EXPECT_EQ(itemDown.image, tipDown.image);
  EXPECT_NE(itemUp.image, itemDown.image);
  // Erase clears the balloon's box.
  item->Erase(&itemUp.dc, 20, 20, GetGlobalGraphics()->GetPaletteBrush(1));
  EXPECT_EQ(itemUp.At(20 + up->GetWidth() / 2, 20 + up->GetHeight() / 2), StdColorRef(1));
  EXPECT_FALSE(item->KeyChar('\r'));
  EXPECT_FALSE(item->LButtonDown(5, 5, 0));

  // Texts are copied and cut to 255 characters.
  std::string longText(300, 'w');
  std::unique_ptr<GrItem> cut(CreateGrItemQNToolTip(tools.get(), longText.c_str(), 0, 0));
  longText.assign(300, 'i');
  std::unique_ptr<GrToolTip> same(CreateGrToolTip(std::string(255, 'w').c_str(), false, tools.get(), nullptr));
  EXPECT_EQ(cut->GetWidth(), same->GetWidth());
  EXPECT_EQ(CreateGrItemQNToolTip(nullptr, "x", 0, 0), nullptr);
}

} // namespace
