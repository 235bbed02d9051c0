#include "shell/ProgramPrint.h"

#include "base/FileServices.h"
#include "forms/DrawContext.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "project/DeviceDef.h"

#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

/// A Qt printer; its painter starts the document and draws the first page.
class QPrinterTarget : public ProgramPrintTarget {
public:
  explicit QPrinterTarget(std::unique_ptr<QPrinter> printer) : printer_(std::move(printer)) {}

  bool StartDocument(const char *name, std::string &error) override {
    printer_->setDocName(QString::fromUtf8(name));
    // The block faces are pictures drawn at the page's resolution: at a
    // printer's high resolution a page would take millions of pixels of
    // them, while lines and text are drawn as such at any resolution.
    if (printer_->resolution() > kProgramPrintResolution)
      printer_->setResolution(kProgramPrintResolution);
    const QString file = printer_->outputFileName();
    if (!file.isEmpty()) {
      // The printer writes the pages as they are drawn: it writes them
      // under a temporary name, and the file appears when it is complete.
      file_ = std::make_unique<AtomicFile>(file.toStdString().c_str());
      if (!file_->File()) {
        error = "Cannot write " + file.toStdString() + ": " + file_->Error();
        file_.reset();
        return false;
      }
      printer_->setOutputFileName(QString::fromStdString(file_->TemporaryPath()));
      target_ = file;
    }
    context_ = std::make_unique<DrawContext>(printer_.get());
    if (context_->painter().isActive()) {
      // The faces' flat colours and fine lines are kept as they are, not
      // blurred by lossy compression.
      context_->painter().setRenderHint(QPainter::LosslessImageRendering);
      return true;
    }
    context_.reset();
    file_.reset();
    error = StartFailure();
    return false;
  }
  QSize PrintableSize() override { return printer_->pageRect(QPrinter::DevicePixel).size().toSize(); }
  DrawContext &StartPage() override {
    if (pages_++ > 0)
      printer_->newPage();
    return *context_;
  }
  void EndPage() override {}
  bool EndDocument(std::string &error) override {
    bool ended = context_ && context_->painter().end();
    context_.reset();
    ended = ended && printer_->printerState() != QPrinter::Error;
    if (!file_) {
      if (!ended)
        error = "The printer " + printer_->printerName().toStdString() + " could not print the document.";
      return ended;
    }
    if (!ended) {
      error = "Cannot write " + target_.toStdString() + ": the document could not be written";
    } else if (!file_->Commit()) {
      ended = false;
      error = "Cannot write " + target_.toStdString() + ": " + file_->Error();
    }
    // A temporary file that was not put in place goes with it.
    file_.reset();
    printer_->setOutputFileName(target_);
    return ended;
  }

private:
  /// Why the painter could not start.
  std::string StartFailure() const {
    if (target_.isEmpty())
      return "The printer " + printer_->printerName().toStdString() + " could not start the document.";
    return "Cannot write " + target_.toStdString() + ": the document could not be started";
  }

  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<DrawContext> context_;
  /// The file printed to and the temporary file written meanwhile; none
  /// for a print queue.
  QString target_;
  std::unique_ptr<AtomicFile> file_;
  int32_t pages_ = 0;
};

/// The stand-in contents: what the title-and-frame diagram shows.
class StandInContents : public ProgramPrintContents {};

} // namespace

std::unique_ptr<ProgramPrintTarget> NewQPrinterTarget(std::unique_ptr<QPrinter> printer) {
  return printer ? std::make_unique<QPrinterTarget>(std::move(printer)) : nullptr;
}

QRect ProgramPrintRect(QSize printable) {
  const auto w = static_cast<int32_t>(printable.width() * 0.95);
  const auto h = static_cast<int32_t>(printable.height() * 0.95);
  const auto left = static_cast<int32_t>(w * 0.05);
  const auto top = static_cast<int32_t>(h * 0.1);
  // Right w and bottom h lie just outside, as QRect counts its edges.
  return QRect(left, top, w - left, h - top);
}

ProgramPrinting &TheProgramPrinting() {
  static ProgramPrinting printing;
  return printing;
}

std::unique_ptr<ProgramPrintTarget> ChooseProgramPrinter(Form &owner) {
  if (TheProgramPrinting().choosePrinter)
    return TheProgramPrinting().choosePrinter(owner);
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // Many machines have no default printer: the dialog then starts on
  // printing to a PDF file.
  const QPrinterInfo preferred = QPrinterInfo::defaultPrinter();
  if (!preferred.isNull()) {
    printer->setPrinterName(preferred.printerName());
  } else {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QDir::home().filePath(QString(kProgramPrintDocName) + ".pdf"));
  }
  QPrintDialog dialog(printer.get(), owner.intl() ? owner.intl()->window() : nullptr);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  if (theOpenDialogList.rundialog(&dialog) != QDialog::Accepted)
    return nullptr;
  return NewQPrinterTarget(std::move(printer));
}

std::unique_ptr<ProgramPrintContents> CreateProqnContents(DeviceDef &device, int32_t flags) {
  if (TheProgramPrinting().createContents)
    return TheProgramPrinting().createContents(device, flags);
  return std::make_unique<StandInContents>();
}

bool PrintProgram(DrawContext &dc, const QRect &rect, const char *title, ProgramPrintContents &contents) {
  if (TheProgramPrinting().print)
    return TheProgramPrinting().print(dc, rect, title, contents);
  dc.setpen(RGBRef(0, 0, 0), 1, kPsSolid);
  dc.setnullbrush();
  dc.rectangle(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
  dc.setbkmode(kBkTransparent);
  dc.settextcolor(RGBRef(0, 0, 0));
  const int32_t margin = rect.width() / 50;
  dc.textout(rect.left() + margin, rect.top() + margin, title ? title : "");
  return true;
}
