// The painter set and its painters, shared by the set's sources only: the
// blank painter Blk, the I/O face family IO_Blk, the symbol faces'
// SymbolBlk, and the set GrBlkToolsImpl that owns the face strip, fonts and
// pens they draw with.
#pragma once

#include "graphics/GrObject.h"
#include "progeditor/ArrowGraphics.h"
#include "progeditor/GrBlkTools.h"

#include <QImage>

#include <array>
#include <initializer_list>
#include <cstdint>

class SizedDrawingTools;
class GrBlkToolsImpl;

/// A painter: its cell of the face strip, which a face may shrink or move.
/// The blank one stands in for codes without a face.
class Blk {
public:
  Blk(GrBlkToolsImpl *set, const GrRect &cell) : set_(set), rc_(cell) {}
  virtual ~Blk() = default;
  Blk(const Blk &) = default;
  Blk &operator=(const Blk &) = delete;
  /// Where the face's symbol grid, name centring and channel are measured.
  virtual GrRect FaceRect() const { return rc_; }
  /// Where a name shows on the face: the face, less any bevel around it.
  virtual GrRect NameRect() const { return FaceRect(); }
  /// The face area relative to the block's own origin.
  virtual GrRect ClientRect() const { return {0, 0, rc_.right - rc_.left - 1, rc_.bottom - rc_.top - 1}; }
  /// The texts of a block whose face was copied to (x, y).
  virtual void DrawLabel(DrawContext *hdc, int32_t x, int32_t y, const char *name, int32_t channel) const;
  const GrRect &StripRect() const { return rc_; }

protected:
  GrBlkToolsImpl *set_;
  GrRect rc_;
};

/// The faces of physical inputs and outputs: a bevelled body with the block
/// arrow and the connector strip below it.
class IO_Blk : public Blk {
public:
  GrRect ClientRect() const override;
  /// The body inside its bevel.
  GrRect NameRect() const override { return saved_; }
  void DrawLabel(DrawContext *hdc, int32_t x, int32_t y, const char *name, int32_t channel) const override;

protected:
  /// Draws the face in the colour (a palette index) as an input or an
  /// output, the arrow moved in by the inset when asked.
  IO_Blk(const Blk &blank, int32_t colour, bool input, bool inset);
  /// The face of a copy: the source's face less its last column and row,
  /// recoloured.
  IO_Blk(const Blk &blank, const Blk &source, int32_t colour);

  GrRect face_{};
  GrRect saved_{};
  int32_t inset_ = 0;
  int32_t lift_ = 0;
};

/// The faces with a symbol on a 32 × 32 grid over their face rectangle.
class SymbolBlk : public Blk {
public:
  GrRect FaceRect() const override { return face_; }

protected:
  explicit SymbolBlk(const Blk &blank) : Blk(blank) {}
  DrawContext *dc() const;
  /// The raised bevel inside the cell and the colour shading to white over
  /// the face inside it; the grid then lies over the face.
  void Tile(int32_t colour);
  /// A tile of the first colour whose upper right half shades from the second.
  void SplitTile(int32_t first, int32_t second);
  /// Puts the grid over the cell instead of the face.
  void GridOverCell() { grid_ = rc_; }
  int32_t gx(int32_t a) const { return a * (grid_.right - grid_.left) / 32 + grid_.left; }
  int32_t gy(int32_t a) const { return a * (grid_.bottom - grid_.top) / 32 + grid_.top; }
  int32_t gl(int32_t a) const { return a * (grid_.right - grid_.left) / 32; }
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  /// Lines through the grid points (a, b).
  void GridPolyline(std::initializer_list<std::array<int32_t, 2>> points) const;
  void InputArrow() const;
  void OutputArrow() const;
  /// A curved-corner box in the palette pen and brush of the colour.
  void ValueBox(int32_t x, int32_t y, int32_t width, int32_t height, int32_t colour) const;
  /// The sample text in a box at (gx(15), gy(18)).
  void TextBox(const char *text) const;
  /// The letters and arrows of the two-input faces; the body is the face's.
  struct TwoInput {
    int32_t bodyLeft, bodyTop, bodyWidth, bodyHeight;
  };
  TwoInput TwoInputLayout(int32_t s, int32_t h, int32_t length, int32_t topRow, int32_t colour) const;
  void Arrow(int32_t x, int32_t y, int32_t length, int32_t head) const;
  void Letter(const char *text, int32_t x, int32_t y, int32_t colour) const;
  void Cloud(int32_t row) const;
  void Antenna(int32_t wx, int32_t mx, int32_t bx, int32_t ball) const;
  void Clock(const char *digits, const char *half) const;
  void Formula(int32_t colour) const;
  void Value(int32_t colour) const;

  GrRect face_{};
  GrRect grid_{};
};

/// The painter set of one scale.
class GrBlkToolsImpl final : public GrBlkTools {
public:
  explicit GrBlkToolsImpl(const SizedDrawingTools &tools);
  ~GrBlkToolsImpl() override;

  int32_t BlockWidth(int32_t type) const override;
  int32_t CellWidth() const override { return cellWidth_; }
  int32_t BlockHeight(int32_t type) const override;
  int32_t CellHeight() const override { return cellHeight_; }
  void DrawFace(DrawContext *hdc, int32_t x, int32_t y, int32_t type, int32_t marker) const override;
  void DrawLabel(DrawContext *hdc, int32_t x, int32_t y, int32_t type, const char *name,
                 int32_t channel) const override;

  // What the painters draw with.
  enum FontIndex { kMarkerFont, kTitleFont, kBigDigitFont, kSmallTextFont, kHeavyFont, kChannelFont, kFormulaFont };
  int32_t Scale() const { return scale_; }
  int32_t Size() const { return size_; }
  int32_t Bevel() const { return bevel_; }
  int32_t HalfBevel() const { return halfBevel_; }
  int32_t Body() const { return body_; }
  int32_t LabelReserve() const { return labelReserve_; }
  int32_t CharWidth() const { return charWidth_; }
  int32_t LineHeight() const { return lineHeight_; }
  DrawFont *Font(FontIndex i) const { return fonts_[i].Get(); }
  /// The thick pen of the colour: blue (5), else red.
  DrawPen *ThickPen(int32_t colour) const { return colour == 5 ? bluePen_.Get() : redPen_.Get(); }
  DrawPen *YellowPen() const { return yellowPen_.Get(); }
  DrawContext *StripDC() const { return dc_.Get(); }
  const ArrowGraphics &Arrows() const { return *arrows_; }
  const Blk &Painter(int32_t type) const { return *painters_[static_cast<size_t>(type)]; }

private:
  /// The face of the type cut from the strip, made on first use: a page of
  /// a printer or PDF file draws every block of a type from the one
  /// picture, which the document then holds once.
  const QImage &FacePicture(int32_t type) const;

  int32_t scale_;
  int32_t cellWidth_ = 0;
  int32_t cellHeight_ = 0;
  int32_t size_ = 0;
  int32_t bevel_ = 0;
  int32_t body_ = 0;
  int32_t body2_ = 0;
  int32_t halfBevel_ = 0;
  int32_t labelReserve_ = 0;
  int32_t charWidth_ = 0;
  int32_t lineHeight_ = 0;
  std::array<GdiHandle<DrawFont>, 7> fonts_;
  GdiHandle<DrawPen> bluePen_, redPen_, yellowPen_;
  // The context goes before its bitmap.
  GdiHandle<DrawBitmap> strip_;
  DCHandle dc_;
  std::array<RefHolder<Blk>, kGrBlkFaceCount> painters_;
  RefHolder<ArrowGraphics> arrows_;
  mutable std::array<QImage, kGrBlkFaceCount> faces_;
};

/// The painter of a face code, drawing its face into the strip.
Blk *MakeBlkPainter(int32_t type, const Blk &blank, const GrBlkToolsImpl &set);
