/*
 * Draws one fixed picture in six titled sections at absolute pixel positions. paint lays a white
 * ground, sets the small font and a transparent text background, then hands the same drawing
 * context through the sections in order. Pen, brush, colours and modes carry over, so a section
 * sets what it depends on or inherits what an earlier one left. Changes of font, origin and clip
 * stay between save and restore.
 */
#include "DrawGallery.h"

#include "forms/DIBSect.h"
#include "forms/DrawContext.h"
#include "forms/ScaledFont.h"

#include <QImage>
#include <QRect>

#include <string>

namespace {

constexpr ColorRef kGalleryBlack = RGBRef(0, 0, 0);
constexpr ColorRef kGalleryRed = RGBRef(200, 0, 0);
constexpr ColorRef kGalleryBlue = RGBRef(0, 0, 200);
constexpr ColorRef kGalleryGreen = RGBRef(0, 150, 0);
constexpr ColorRef kGalleryGrey = RGBRef(128, 128, 128);

class DrawGallery : public Cctrl {
public:
  using Cctrl::Cctrl;

  void paint(DrawContext &dc) override {
    dc.fillrect(QRect(0, 0, 2000, 2000), RGBRef(255, 255, 255));
    dc.setfont(CreatePointFont(dc, "", 8, 0));
    dc.setbkmode(kBkTransparent);
    pens(dc);
    shapes(dc);
    brushes(dc);
    text(dc);
    images(dc);
    clipping(dc);
  }

private:
  // Sets its own colour because the sections leave theirs behind, but relies on the caller for
  // font and background mode: opaque mode left on would put a box behind the title.
  static void label(DrawContext &dc, int x, int y, const char *text) {
    dc.settextcolor(kGalleryBlack);
    dc.textout(x, y, text);
  }

  static void pens(DrawContext &dc) {
    label(dc, 4, 2, "pens: solid, dash, dot, dash-dot, 3 wide, null");
    const int styles[] = {kPsSolid, kPsDash, kPsDot, kPsDashDot};
    for (int i = 0; i < 4; ++i) {
      dc.setpen(kGalleryBlack, 1, styles[i]);
      dc.line(4, 20 + 6 * i, 120, 20 + 6 * i);
    }
    dc.setpen(kGalleryBlue, 3);
    dc.line(4, 46, 120, 46);
    dc.setpen(kGalleryBlack, 1, kPsNull);
    dc.line(4, 52, 120, 52);
    dc.setpen(kGalleryRed);
    const QPoint zigzag[] = {{130, 20}, {145, 50}, {160, 20}, {175, 50}, {190, 20}};
    dc.polyline(zigzag, 5);
    // lineto starts where the last call ended, so this gives an open corner: (200, 20) to (240,
    // 50) to (200, 50).
    dc.moveto(200, 20);
    dc.lineto(240, 50);
    dc.lineto(200, 50);
    for (int i = 0; i < 12; ++i) // a fan: every line leaves out its end
      dc.line(300, 50, 300 + (i - 6) * 8, 18);
  }

  static void shapes(DrawContext &dc) {
    label(dc, 4, 60, "shapes: rectangle, round rectangle, ellipse, polygon, fill, frame, pixels");
    dc.setpen(kGalleryBlack);
    dc.setbrush(RGBRef(255, 220, 120));
    dc.rectangle(4, 76, 54, 116);
    dc.roundrect(64, 76, 124, 116, 16, 16);
    dc.ellipse(134, 76, 194, 116);
    // The edges cross, so the middle of the star shows which fill rule polygon uses.
    const QPoint star[] = {{230, 76}, {242, 116}, {206, 92}, {254, 92}, {218, 116}};
    dc.polygon(star, 5);
    dc.fillrect(QRect(264, 76, 40, 40), kGalleryGreen);
    dc.framerect(QRect(314, 76, 40, 40), kGalleryRed);
    for (int i = 0; i < 40; i += 2)
      dc.setpixel(364 + i, 76 + i, kGalleryBlue);
    dc.setpen(kGalleryBlack, 1, kPsNull);
    dc.rectangle(410, 76, 450, 116); // without pen: one smaller
  }

  static void brushes(DrawContext &dc) {
    label(dc, 4, 122, "brushes: hatches opaque on grey, transparent; gradients");
    const int hatches[] = {kHsHorizontal, kHsVertical, kHsFDiagonal, kHsBDiagonal, kHsCross, kHsDiagCross};
    dc.setbkcolor(kGalleryGrey);
    // Columns start 34 apart and are 30 wide, so the sixth ends at 4 + 170 + 30 = 204, short of
    // the gradients at 214.
    for (int i = 0; i < 6; ++i) {
      dc.setbkmode(kBkOpaque);
      dc.sethatchbrush(hatches[i], RGBRef(224, 224, 224));
      dc.fillrect(QRect(4 + 34 * i, 138, 30, 24));
      dc.setbkmode(kBkTransparent);
      dc.sethatchbrush(hatches[i], kGalleryBlue);
      dc.fillrect(QRect(4 + 34 * i, 166, 30, 24));
    }
    dc.gradientfill(QRect(214, 138, 120, 24), kGalleryBlue, RGBRef(255, 255, 255), false);
    dc.gradientfill(QRect(214, 166, 120, 24), kGalleryRed, RGBRef(255, 255, 0), true);
    // Stays selected after this section, so the smooth ellipse in text is an outline too.
    dc.setnullbrush();
    dc.setpen(kGalleryBlack);
    dc.rectangle(344, 138, 394, 190); // null brush: outline only
  }

  static void text(DrawContext &dc) {
    label(dc, 4, 196, "text: colours, opaque background, fonts, placement, extent");
    dc.settextcolor(kGalleryRed);
    dc.setbkmode(kBkOpaque);
    dc.setbkcolor(RGBRef(255, 255, 160));
    dc.textout(4, 212, "Opaque text");
    dc.setbkmode(kBkTransparent);
    dc.save();
    dc.setfont(CreateScaledFont(dc, "DejaVu Serif", 140, 0, kFontBold | kFontItalic, true));
    dc.settextcolor(kGalleryBlue);
    dc.textout(100, 210, "Bold italic 14");
    // Measured before restore, while the bold font is still selected; the green frame then shows
    // whether the extent fits the drawn string.
    const QSize extent = dc.textextent("Bold italic 14");
    dc.framerect(QRect(100, 210, extent.width(), extent.height()), kGalleryGreen);
    dc.restore();
    const QRect box(280, 206, 160, 40);
    dc.framerect(box, kGalleryGrey);
    dc.settextcolor(kGalleryBlack);
    dc.drawtext(box, "left top", kDtLeft | kDtSingleLine);
    dc.drawtext(box, "centred", kDtCenter | kDtVCenter | kDtSingleLine);
    dc.drawtext(box, "right bottom", kDtRight | kDtBottom | kDtSingleLine);
    dc.setantialias(true);
    dc.setpen(kGalleryBlue, 2);
    dc.ellipse(450, 206, 490, 246);
    dc.settextcolor(kGalleryBlue);
    dc.textout(450, 250, "smooth");
    dc.setantialias(false);
  }

  static void images(DrawContext &dc) {
    label(dc, 4, 252, "images: blit, stretch, keyed, index");
    QImage picture(16, 16, QImage::Format_RGB32);
    // Cells of 4 by 4 pixels alternate: at (4, 0) the sum is 1, giving pure green, the colour
    // drawimage gets below. The other cells hold no green, so none of their pixels match it.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        picture.setPixel(x, y, (x / 4 + y / 4) % 2 ? qRgb(0, 255, 0) : qRgb(x * 16, 0, 255 - y * 16));
    dc.bitblt(4, 268, 16, 16, picture, 0, 0);
    dc.stretchblt(QRect(28, 268, 48, 48), picture, QRect(0, 0, 16, 16));
    dc.drawimage(84, 268, picture, RGBRef(0, 255, 0));
    auto dib = NewDIBSect256(64, 48);
    if (dib) {
      DrawContext &pick = dib->hdc();
      // Eight bars of 8 pixels fill the width of 64 with entries 1 to 8. The ellipse then has
      // entry 255 inside and keeps the last bar's pen, entry 8, as its outline.
      for (int i = 0; i < 8; ++i) {
        pick.setpen(dib->colorof(static_cast<uint32_t>(1 + i)));
        pick.setbrush(dib->colorof(static_cast<uint32_t>(1 + i)));
        pick.rectangle(i * 8, 0, i * 8 + 8, 24);
      }
      pick.setbrush(dib->colorof(255));
      pick.ellipse(8, 24, 56, 48);
      dc.bitblt(110, 268, 64, 48, pick, 0, 0);
    }
  }

  static void clipping(DrawContext &dc) {
    label(dc, 200, 252, "clip, origin, save, restore");
    dc.save();
    dc.setorigin(200, 268);
    dc.setcliprect(QRect(0, 0, 60, 40));
    dc.setpen(kGalleryRed, 1);
    // The lines run to x = 100 and start as low as y = 96, beyond the 60 by 40 clip, so a clip
    // that fails shows outside the frame drawn after restore.
    for (int i = 0; i < 100; i += 6)
      dc.line(0, i, 100, i - 40);
    dc.restore();
    dc.framerect(QRect(200, 268, 60, 40), kGalleryBlack);
    dc.save();
    dc.setorigin(280, 268);
    dc.fillrect(QRect(0, 0, 20, 20), kGalleryGreen); // at the moved origin
    // With the origin still moved, the blue square would land at (590, 536) instead of (310, 268).
    dc.restore();
    dc.fillrect(QRect(310, 268, 20, 20), kGalleryBlue); // back at the old one
  }
};

} // namespace

// The id and the creation data are ignored: the picture is the same wherever it is placed.
Cctrl *DrawGalleryFactory::create(int32_t /*id*/, CctrlWidget *window, intptr_t /*createData*/) {
  return new DrawGallery(window);
}
