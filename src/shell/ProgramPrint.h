// Printing a device's program: where it goes (ProgramPrintTarget: a printer
// or PDF file the user chose in Qt's print dialog), the rectangle of the page
// the diagram fills, and the diagram printer with the program contents it
// draws. The program editor installs its own diagram printer and contents;
// until then a stand-in draws the title and a frame into the rectangle.
#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class DeviceDef;
class DrawContext;
class Form;
class QPrinter;

/// The document name of a program printout.
inline constexpr const char kProgramPrintDocName[] = "prog_print";

/// The highest resolution (dots per inch) a program is printed at: a
/// printer's higher resolution is brought down to it.
inline constexpr int32_t kProgramPrintResolution = 300;

/// One printed document of pages.
class ProgramPrintTarget {
public:
  virtual ~ProgramPrintTarget() = default;
  /// Starts the document; false with the system's text in error.
  virtual bool StartDocument(const char *name, std::string &error) = 0;
  /// The printable area in pixels of the target.
  virtual QSize PrintableSize() = 0;
  /// Starts a page and answers the context that draws on it (valid until
  /// EndPage), its origin at the printable area's top left.
  virtual DrawContext &StartPage() = 0;
  virtual void EndPage() = 0;
  /// Ends the document: a started one is printed, or written out and only
  /// then put in place of the file; false with the reason in error.
  virtual bool EndDocument(std::string &error) = 0;
};

/// A target over a Qt printer (a print queue, or a PDF file when the
/// printer's output file name is set), at the printer's resolution or
/// kProgramPrintResolution, whichever is lower. A file is written under a temporary
/// name in its folder and renamed when complete, so that it is never seen
/// half-written and a file it replaces stays whole until then.
std::unique_ptr<ProgramPrintTarget> NewQPrinterTarget(std::unique_ptr<QPrinter> printer);

/// The diagram's rectangle on a page of the printable size: 95 % of each
/// side (w, h), then left 5 % of w and top 10 % of h, all truncated; the
/// rectangle reaches up to w and h (QRect's right() is w - 1).
QRect ProgramPrintRect(QSize printable);

/// The print hooks' handle on the program contents (block diagram model) of
/// a device: the program editor's model derives from it, so the shell holds
/// the model without knowing it.
class ProgramPrintContents {
public:
  virtual ~ProgramPrintContents() = default;
};

/// What printing a program takes from outside the shell. Unset entries use
/// the stand-ins: Qt's print dialog, and the title-and-frame diagram.
struct ProgramPrinting {
  /// Asks where to print: the print dialog owned by the form, with the
  /// system's default printer preselected and printing to a PDF file
  /// offered. Null when the user cancelled.
  std::function<std::unique_ptr<ProgramPrintTarget>(Form &owner)> choosePrinter;
  /// The program contents of the device (CreateProqnContents).
  std::function<std::unique_ptr<ProgramPrintContents>(DeviceDef &device, int32_t flags)> createContents;
  /// Draws the diagram and its header into the rectangle of the current
  /// page (PrintProgram); false when it could not.
  std::function<bool(DrawContext &dc, const QRect &rect, const char *title, ProgramPrintContents &contents)> print;
};

/// The services the main window's Print Program uses.
ProgramPrinting &TheProgramPrinting();

/// The stand-ins, through TheProgramPrinting when set there.
std::unique_ptr<ProgramPrintTarget> ChooseProgramPrinter(Form &owner);
std::unique_ptr<ProgramPrintContents> CreateProqnContents(DeviceDef &device, int32_t flags);
bool PrintProgram(DrawContext &dc, const QRect &rect, const char *title, ProgramPrintContents &contents);
