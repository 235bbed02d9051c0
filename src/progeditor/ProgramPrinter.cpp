/*
 * Fits one device's program into a page rectangle and draws it there in a single pass.
 * PrintProgramPage narrows the generic contents to the program model and hands on to PrintProgram,
 * which works out a ProgramPrintLayout and then runs a temporary ProgramPrinter over it. The zoom
 * ties the two halves together: the layout measures blocks with throwaway tools, and the printer
 * builds its own from the same zoom, so the rows land where they were measured. The I/O row
 * formula stands in both halves and must change in both.
 */
#include "progeditor/ProgramPrinter.h"

#include "base/FileTime.h"
#include "blocks/FncBlkDef.h"
#include "forms/DrawContext.h"
#include "forms/DrawObjects.h"
#include "graphics/GlobalGraphics.h"
#include "graphics/SizedDrawingTools.h"
#include "progeditor/BlkDrawingTools.h"
#include "progeditor/ConnectionGraphics.h"
#include "progeditor/GrBlkTools.h"
#include "progeditor/ProqnContents.h"
#include "shell/QNMainForm.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace {

constexpr size_t kTitleSize = 255;

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

/// One print: everything it makes is released when it ends.
class ProgramPrinter {
public:
  // A null title becomes empty text, since a std::string cannot be built from null. The context
  // and the contents are held by reference and must outlive the printer.
  ProgramPrinter(DrawContext &hdc, int32_t left, int32_t top, const ProgramPrintLayout &layout, const char *title,
                 ProqnContents &contents)
      : hdc_(hdc), left_(left), top_(top), layout_(layout),
        title_(std::string(title ? title : "").substr(0, kTitleSize)), contents_(contents),
        // The tools serve for their scale only: the page is drawn on
        // directly, so they need no back buffer of the page's size.
        tools_(CreateSizedDrawingTools(nullptr, 0, 0, layout.zoom)), blocks_(CreateBlkDrawingTools(*tools_)),
        wires_(CreateConnectionGraphics(*tools_)) {}

  void Print() {
    const int32_t level = hdc_.save();
    const int32_t aoWidth = blocks_->Width(kBlkAO);
    // One output block's width stays free on each side of the frame. With left 20, print width
    // 1160 and a block width of 60, the frame runs from 80 to 1120 and the outputs fill 1120 to
    // 1180. Corner reads this rectangle, so it must be set before anything is placed.
    area_ = GrRect{left_ + aoWidth, top_, left_ + layout_.printWidth - aoWidth, top_ + layout_.printHeight};
    DrawSunkenBevel(&hdc_, area_, tools_->GetThinWidth());
    // Wires come first, so the blocks are painted over them.
    DrawWires();
    DrawColumn(kProqnInput, kFaceInputSeparator);
    DrawColumn(kProqnOutput, kFaceOutputSeparator);
    for (int32_t index : contents_.ListBlocks(kProqnLogic, 0)) {
      ProqnBlock *block = contents_.Block(index);
      const QPoint at = Corner(*block);
      blocks_->DrawBlock(&hdc_, at.x(), at.y(), block->Type(), block->Name(), 0, 0, 0);
    }
    // The header in the font and colours the caller handed over.
    hdc_.restore(level);
    DrawHeader(aoWidth);
  }

private:
  /// The block's top-left corner on the page.
  QPoint Corner(ProqnBlock &block) {
    const int32_t kind = block.Kind();
    if (kind == kProqnLogic)
      return {left_ + tools_->ToDeviceX(block.X()), top_ + tools_->ToDeviceY(block.Y())};
    // For inputs and outputs Y() is a row number, not a logical coordinate: row 2 starts two block
    // heights below the offset. The offset goes through ToDeviceX although it is vertical, exactly
    // as in the layout's rowsEnd.
    const int32_t y = Clamp32(int64_t{tools_->ToDeviceX(4000)} + int64_t{block.Y()} * blocks_->Height(kBlkAO));
    const int32_t x = kind == kProqnInput ? tools_->ScaleX(150) : area_.right - left_;
    return {left_ + x, Clamp32(int64_t{top_} + y)};
  }

  WirePoint Pin(ProqnBlock &block, int32_t side, double p) {
    const QPoint at = Corner(block);
    return WirePointOnBlock(at.x(), at.y(), blocks_->Width(block.Type()), blocks_->Height(block.Type()), side, p);
  }

  void DrawWires() {
    for (int32_t i = 0; i < contents_.ConnectionCount(); ++i) {
      const ProqnConnection *c = contents_.Connection(i);
      if (!c || !c->from)
        continue;
      WirePoint start, end;
      // A connection without a target becomes a stub from the middle of the source's right side;
      // its stored side and offset are not used.
      if (c->to) {
        start = Pin(*c->from, c->fromSide, c->fromOffset);
        end = Pin(*c->to, c->toSide, c->toOffset);
      } else {
        start = Pin(*c->from, kWireRight, 0.5);
        end = StubEndOf(start, *tools_);
      }
      wires_->Draw(&hdc_, c->from->IsAnalog(), start, end, 0, 1, 0);
    }
  }

  /// A column with a separator strip above each block that has no block
  /// in the row just above it. The rows are marked whatever their number.
  void DrawColumn(int32_t kind, int32_t separator) {
    const std::vector<int32_t> indexes = contents_.ListBlocks(kind, 0);
    std::set<int32_t> rows;
    // The set is filled before any drawing, so the order of the blocks does not matter. With rows
    // 0, 1, 2 and 5, only 0 and 5 get a separator.
    for (int32_t index : indexes)
      rows.insert(contents_.Block(index)->Y());
    const int32_t strip = blocks_->Height(separator);
    for (int32_t index : indexes) {
      ProqnBlock *block = contents_.Block(index);
      const QPoint at = Corner(*block);
      const int32_t row = block->Y();
      if (row == 0 || !rows.count(row - 1))
        blocks_->DrawBlock(&hdc_, at.x(), at.y() - strip, separator, "", 0, 0, 0);
      // The terminal names the canvas shows for the device's model.
      const int32_t number = IoBlockNumber(block->Channel(), contents_.DeviceModelCode());
      blocks_->DrawBlock(&hdc_, at.x(), at.y(), block->Type(), block->Name(), number, 0, 0);
    }
  }

  void DrawHeader(int32_t aoWidth) {
    const QRect &h = layout_.header;
    const int32_t left = h.left() + aoWidth, right = h.left() + h.width() - aoWidth;
    const int32_t top = h.top(), bottom = h.top() + h.height();
    auto *pen = new DrawPen(kPsSolid, 2, RGBRef(0, 0, 0));
    DrawPen *penBefore = hdc_.selectobject(pen);
    DrawBrush *brushBefore = hdc_.selectobject(StockBrush(kNullStock));
    const ColorRef textColour = hdc_.settextcolor(RGBRef(0, 0, 0));
    const int32_t mode = hdc_.setbkmode(kBkTransparent);
    hdc_.rectangle(left, top, right, bottom);
    const int32_t third = (right - left) / 3;
    // The last edge is right itself, so the third box takes the remainder of the division: from
    // 100 to 1100 the edges are 100, 433, 766 and 1100.
    const int32_t edges[4] = {left, left + third, left + third * 2, right};
    // The date and time first: both texts come from static buffers.
    const FILETIME now = UtcFileTimeNow();
    const std::string date = FileTimeToZoneDate(now);
    const std::string when = date + " " + FileTimeToZoneTime(now);
    const std::string project = theMainForm ? theMainForm->ProjectFileName() : "";
    const std::string *texts[3] = {&when, &project, &title_};
    for (int box = 0; box < 3; ++box) {
      // A QRect made from two points includes both, hence the minus one; edges 100 and 433 give a
      // width of 333.
      const QRect r(QPoint(edges[box], top), QPoint(edges[box + 1] - 1, bottom - 1));
      hdc_.rectangle(edges[box], top, edges[box + 1], bottom);
      hdc_.drawtext(r, *texts[box], kDtCenter | kDtVCenter | kDtSingleLine);
    }
    hdc_.setbkmode(mode);
    hdc_.settextcolor(textColour);
    hdc_.selectobject(brushBefore);
    // The pen must be out of the context before it is deleted.
    hdc_.selectobject(penBefore);
    DeleteObject(pen);
  }

  DrawContext &hdc_;
  int32_t left_;
  int32_t top_;
  ProgramPrintLayout layout_;
  std::string title_;
  ProqnContents &contents_;
  // Declared before the two members built on it, so it is created first and destroyed last.
  std::unique_ptr<SizedDrawingTools> tools_;
  std::unique_ptr<BlkDrawingTools> blocks_;
  std::unique_ptr<ConnectionGraphics> wires_;
  GrRect area_;
};

} // namespace

bool LayOutProgramPrint(int32_t left, int32_t top, int32_t right, int32_t bottom, ProqnContents &contents,
                        ProgramPrintLayout &layout) {
  if (right <= left || bottom <= top)
    return false;
  const auto headerHeight = static_cast<int32_t>((int64_t{bottom} - top) * 0.02);
  layout.header = QRect(left, bottom - headerHeight, right - left, headerHeight);
  bottom -= headerHeight;
  // The rightmost block needs room beyond its corner: at X 200000 the width is 211200, unless the
  // page width is larger.
  const int64_t width = std::max<int64_t>(int64_t{contents.MaxBlockX()} + 6400 + 4800, contents.PageWidth());
  const int64_t height =
      std::max<int64_t>(int64_t{contents.MaxBlockY()} + 6400, int64_t{contents.MaxIoRow()} * 4800 + 4000 + 4800);
  const int64_t logicalWidth = std::max<int64_t>(width, 1);
  const int64_t logicalHeight = std::max<int64_t>(height, 1);
  layout.logicalWidth = Clamp32(logicalWidth);
  layout.logicalHeight = Clamp32(logicalHeight);
  int64_t printWidth = int64_t{right} - left;
  const int64_t areaHeight = int64_t{bottom} - top;
  // The height ends up as areaHeight either way; the comparison decides only whether the width
  // shrinks. For 100000 by 506400 on 1000 by 1372, the fitted height would be 5064, so the width
  // becomes 270.
  int64_t printHeight = std::max<int64_t>(areaHeight, printWidth * logicalHeight / logicalWidth);
  // A program taller than the page at the fitted width is fitted to the
  // height as well, so nothing goes past the page or under the header.
  if (printHeight > areaHeight) {
    printWidth = areaHeight * logicalWidth / logicalHeight;
    printHeight = areaHeight;
  }
  // The I/O rows stand an analog output block's height apart, which the
  // tools round to whole device units: the fit narrows the program until
  // the lowest row ends inside the area too.
  for (int pass = 0;; ++pass) {
    // Also keeps the zoom's divisor above zero. On this failure the header and logical size in
    // layout are already written.
    if (printWidth < 1 || printHeight < 1)
      return false;
    // The zoom grows as the drawing shrinks: a logical width of 100000 gives 0.8 at print width
    // 1000 and about 2.96 at 270.
    layout.zoom = (static_cast<double>(layout.logicalWidth) / 100000) * 800 / static_cast<double>(printWidth);
    const std::unique_ptr<SizedDrawingTools> tools(CreateSizedDrawingTools(nullptr, 0, 0, layout.zoom));
    const std::unique_ptr<BlkDrawingTools> blocks = CreateBlkDrawingTools(*tools);
    // Rows count from zero, so a highest row of 5 ends six block heights below the offset.
    const int64_t rowsEnd =
        int64_t{tools->ToDeviceX(4000)} + (int64_t{contents.MaxIoRow()} + 1) * blocks->Height(kBlkAO);
    // At most 16 narrowings are made; after that the last zoom stands.
    if (rowsEnd <= printHeight || pass == 16)
      break;
    // Shrinks in proportion to the overrun: width 1000, height 1372 and rowsEnd 1400 give 980. As
    // rowsEnd exceeds printHeight here, each pass loses at least one unit.
    printWidth = std::min(printWidth - 1, printWidth * printHeight / rowsEnd);
  }
  layout.printWidth = Clamp32(printWidth);
  layout.printHeight = Clamp32(printHeight);
  return true;
}

bool PrintProgram(DrawContext *hdc, int32_t left, int32_t top, int32_t right, int32_t bottom, const char *title,
                  ProqnContents &contents) {
  ProgramPrintLayout layout;
  // The printer is built only after a successful layout, because its tools need the computed zoom.
  if (!hdc || !LayOutProgramPrint(left, top, right, bottom, contents, layout))
    return false;
  ProgramPrinter(*hdc, left, top, layout, title, contents).Print();
  return true;
}

bool PrintProgramPage(DrawContext &dc, const QRect &rect, const char *title, ProgramPrintContents &contents) {
  // The pointer form of the cast yields null for another type instead of throwing.
  auto *program = dynamic_cast<ProqnContents *>(&contents);
  if (!program)
    return false;
  // QRect::right() and bottom() name the last pixel inside, while PrintProgram wants the edge just
  // outside: left 0 and width 90 must give 90, not 89.
  return PrintProgram(&dc, rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height(), title,
                      *program);
}
