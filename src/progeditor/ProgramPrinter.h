// ProgramPrinter: the program diagram of one device on one printed page:
// the wires, the input column on the left, the output column on the right,
// the function blocks between them, scaled so that the program's width
// fills the printable width, and under them a strip of three framed boxes
// with the date and time of printing, the project's name and a title. It
// draws with the canvas's block drawing tools and wire drawing.
#pragma once

#include <QRect>

#include <cstdint>

class DrawContext;
class ProgramPrintContents;
class ProqnContents;

/// Where the parts of a printed program go, in device units of the page.
struct ProgramPrintLayout {
  /// The strip of the three boxes, along the bottom of the rectangle.
  QRect header;
  /// The logical width and height of the program.
  int32_t logicalWidth = 0;
  int32_t logicalHeight = 0;
  /// The device width and height the program is drawn into from the
  /// rectangle's top left: the printable width, or less where a tall
  /// program is fitted to the printable height.
  int32_t printWidth = 0;
  int32_t printHeight = 0;
  /// The zoom factor of the drawing tools: logical width W onto printWidth.
  double zoom = 0;
};

/// The layout for the rectangle (left, top, right, bottom: right and bottom
/// just outside it); false when the rectangle holds no pixels to draw on.
bool LayOutProgramPrint(int32_t left, int32_t top, int32_t right, int32_t bottom, ProqnContents &contents,
                        ProgramPrintLayout &layout);

/// Draws the program and its header into the rectangle of the page the
/// caller started; the title is cut to 255 characters. False (nothing
/// drawn) for a rectangle without pixels or a context of none.
bool PrintProgram(DrawContext *hdc, int32_t left, int32_t top, int32_t right, int32_t bottom, const char *title,
                  ProqnContents &contents);

/// The main window's diagram printer (ProgramPrinting::print): the
/// rectangle's left and top, left + width and top + height; false for
/// contents that are not a program model.
bool PrintProgramPage(DrawContext &dc, const QRect &rect, const char *title, ProgramPrintContents &contents);
