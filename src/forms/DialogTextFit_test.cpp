// Every text of every dialog of the four programs fits its control: each
// dialog is made offscreen as the program makes it, at the dialog's font,
// and every static text, push button, check box, radio button and group
// title is measured with that font's metrics against its control. The node
// pages and the item dialogs are also checked for controls that crowd one
// another (the hardware pictures drawn on the device pages are checked by
// the node pages' tests, which own the picture control).
#include "base/TestPeer.h"
#include "forms/ControlWidgets.h"
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceScript.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QtMath>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

/// The resource scripts of each program, under resources/; the prompts and
/// progress dialogs of forms/ are shared by all four.
const struct {
  const char *program;
  const char *folder;
} kScripts[] = {{"Quillon", "quillon"}, {"Ferrant", "ferrant"}, {"Brennic", "brennic"},
                {"Pellow", "pellow"},   {"all four", "forms"}};

TEST(DialogTextFitTest, TheDialogUnitsComeFromTheFontTheDialogDrawsWith) {
  EnsureFormsApplication();
  SKIP_WITHOUT_PEER(QFontDatabase::hasFamily("Liberation Sans"), "the dialog face Liberation Sans (fonts-liberation2)");
  struct Case {
    const char *face;
    int points;
    const char *family;
    int pixels;
  } cases[] = {
      {"MS Shell Dlg", 8, "Liberation Sans", 11}, {"ms sans serif", 8, "Liberation Sans", 11},
      {"Arial", 10, "Liberation Sans", 13},       {"Courier New", 9, "Liberation Mono", 12},
      {"DejaVu Sans", 8, "DejaVu Sans", 11},
  };
  for (const Case &c : cases) {
    DialogResource dialog;
    dialog.fontFace = c.face;
    dialog.fontSize = c.points;
    const QFont font = DialogFont(dialog);
    EXPECT_EQ(QFontInfo(font).family(), c.family) << c.face;
    EXPECT_EQ(font.pixelSize(), c.pixels) << c.face;
    // As a dialog manager measures: the letters' average width, rounded,
    // and the character height.
    const QFontMetricsF m(font);
    const int letters = qRound(m.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    const DialogUnits units = DialogUnitsOf(font);
    EXPECT_EQ(units.baseX, (letters / 26 + 1) / 2) << c.face;
    EXPECT_GE(units.baseY, qCeil(m.height())) << c.face;
    EXPECT_LE(units.baseY, qCeil(m.height()) + 1) << c.face;
  }
  // The face the layouts were drawn for gives the classic 8-point units.
  DialogResource classic;
  const DialogUnits units = DialogUnitsOf(DialogFont(classic));
  EXPECT_EQ(units.baseX, 6);
  EXPECT_EQ(units.baseY, 13);
  // A wider face makes a wider dialog, so its texts still fit.
  classic.fontFace = "DejaVu Sans";
  EXPECT_GT(DialogUnitsOf(DialogFont(classic)).baseX, 6);
}

TEST(DialogTextFitTest, EveryTextOfEveryDialogOfTheFourProgramsFitsItsControl) {
  EnsureFormsApplication();
  SKIP_WITHOUT_PEER(QFontDatabase::hasFamily("Liberation Sans"), "the dialog face Liberation Sans (fonts-liberation2)");
  const bool manual = theOpenDialogList.manualticks();
  theOpenDialogList.setmanualticks(true);
  std::vector<std::string> misfits;
  int dialogs = 0;
  for (const auto &scripts : kScripts) {
    const QDir dir(QString::fromStdString(std::string(QUILLON_SOURCE_DIR) + "/resources/" + scripts.folder));
    for (const QString &name : dir.entryList({"*.rc"}, QDir::Files, QDir::Name)) {
      const std::string path = dir.filePath(name).toStdString();
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(ReadFileBytes(path, bytes)) << path;
      ResourceScript script;
      ASSERT_TRUE(script.Parse(reinterpret_cast<const char *>(bytes.data()), bytes.size(), path, ReadFileBytes))
          << script.ErrorText();
      for (const DialogResource &dialog : script.dialogs) {
        auto form = std::make_unique<Form>(dialog, nullptr, nullptr);
        ASSERT_NE(form->intl(), nullptr);
        ++dialogs;
        for (const std::string &why : FormHarness::clipped(*form))
          misfits.push_back(std::string(scripts.program) + " " + scripts.folder + "/" + name.toStdString() +
                            " dialog " + std::to_string(dialog.id) + ": " + why);
        form->close();
      }
    }
  }
  theOpenDialogList.setmanualticks(manual);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_GT(dialogs, 40);
  std::string list;
  for (const std::string &m : misfits)
    list += m + "\n";
  EXPECT_TRUE(misfits.empty()) << misfits.size() << " texts do not fit:\n" << list;
}

TEST(DialogTextFitTest, TheNodePagesAndItemDialogsStandClearOfOneAnother) {
  EnsureFormsApplication();
  SKIP_WITHOUT_PEER(QFontDatabase::hasFamily("Liberation Sans"), "the dialog face Liberation Sans (fonts-liberation2)");
  const bool manual = theOpenDialogList.manualticks();
  theOpenDialogList.setmanualticks(true);
  // The pages and dialogs people met crowded: the network controller's and
  // the device's identity pages, the ESP32 node's pages, the hardware page,
  // the item property dialogs with their forms and the graph item editor.
  const struct {
    const char *script;
    std::vector<int32_t> dialogs;
  } kCrowdable[] = {
      {"netident.rc", {214}},
      {"iodevident.rc", {138}},
      {"espnode.rc", {215}}, // its page 614 shows one of its connection rows at a time: the node pages' tests
      {"hwconfig.rc", {136}},
      {"itemdialogs.rc", {276, 274, 608, 272, 613, 609, 607, 611, 565}},
      {"pagedialogs.rc", {568}},
  };
  std::vector<std::string> crowded;
  int checked = 0;
  for (const auto &entry : kCrowdable) {
    const std::string path = std::string(QUILLON_SOURCE_DIR) + "/resources/quillon/" + entry.script;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes)) << path;
    ResourceScript script;
    ASSERT_TRUE(script.Parse(reinterpret_cast<const char *>(bytes.data()), bytes.size(), path, ReadFileBytes))
        << script.ErrorText();
    for (const DialogResource &dialog : script.dialogs) {
      if (std::find(entry.dialogs.begin(), entry.dialogs.end(), dialog.id) == entry.dialogs.end())
        continue;
      auto form = std::make_unique<Form>(dialog, nullptr, nullptr);
      ASSERT_NE(form->intl(), nullptr);
      ++checked;
      for (const std::string &why : FormHarness::crowded(*form))
        crowded.push_back(std::string(entry.script) + " dialog " + std::to_string(dialog.id) + ": " + why);
      form->close();
    }
  }
  theOpenDialogList.setmanualticks(manual);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(checked, 14);
  std::string list;
  for (const std::string &c : crowded)
    list += c + "\n";
  EXPECT_TRUE(crowded.empty()) << crowded.size() << " crowded:\n" << list;
}

} // namespace
