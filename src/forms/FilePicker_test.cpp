/*
 * Checks the filter and selection formats as plain functions first, then drives the real dialogs
 * through a Form. A dialog test queues a function in the harness before it makes the call, because
 * the call returns only once the dialog has ended. That function inspects the dialog and then
 * chooses, accepts or rejects, and the test goes on to compare the path that came back. The
 * fixture gives the dialog tests one temporary folder with known files and checks at the end that
 * no dialog, queued answer or failure is left.
 */
#include "forms/FilePicker.h"

#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

/// A string literal with every '\0' in it.
template <size_t N> std::string Bytes(const char (&text)[N]) { return std::string(text, N - 1); }

// The last check traces the case folding: a letter becomes a set of both its forms, so *.HEX turns
// into *.[hH][eE][xX], while '?', digits and a set already written, such as [0-9], stay as they
// are.
TEST(FileFilterTest, ReadsPairsOfDescriptionAndPatterns) {
  struct Case {
    std::string filter; // as the caller writes it, '\0' included
    std::vector<std::string> descriptions;
    std::vector<std::string> patterns; // joined by ' ' per entry
  } cases[] = {
      {Bytes("Projects (*.prj)\0*.prj\0All files\0*.*\0\0"), {"Projects (*.prj)", "All files"}, {"*.prj", "*.*"}},
      {Bytes("Pictures\0*.png;*.GIF; *.bmp\0"), {"Pictures"}, {"*.png *.GIF *.bmp"}},
      {Bytes("Viewer Page Def (*.VPD)\0"), {"Viewer Page Def (*.VPD)"}, {"*.VPD"}},
      {Bytes("Image Files (*.PNG)(*.GIF)\0"), {"Image Files (*.PNG)(*.GIF)"}, {"*.PNG *.GIF"}},
      {Bytes("Anything\0"), {"Anything"}, {"*"}},
      {Bytes(""), {}, {}},
  };
  for (const Case &c : cases) {
    // c_str() puts one more '\0' behind the bytes, and the shorter cases rely on it. For
    // "Anything\0" it is the empty pattern text, with nothing behind it to read; for "Pictures" it
    // is the empty description that ends the list.
    std::vector<FileFilter> filters = ParseFileFilter(c.filter.c_str());
    // This must stop the test on a mismatch, since the loop below indexes the expected values by
    // the size of the result.
    ASSERT_EQ(filters.size(), c.descriptions.size()) << c.filter;
    for (size_t i = 0; i < filters.size(); ++i) {
      EXPECT_EQ(filters[i].description.toStdString(), c.descriptions[i]);
      EXPECT_EQ(filters[i].patterns.join(' ').toStdString(), c.patterns[i]);
    }
  }
  EXPECT_TRUE(ParseFileFilter(nullptr).empty());
  // Qt's filters match names in any case, as the program's users expect.
  EXPECT_EQ(NameFilters(ParseFileFilter("Hex (*.HEX)\0*.HEX;a?1;log[0-9]\0")),
            QStringList{"Hex (*.HEX) (*.[hH][eE][xX] [aA]?1 [lL][oO][gG][0-9])"});
}

TEST(FileFilterTest, SplitsAMultipleSelection) {
  EXPECT_EQ(SplitFileSelection("/home/u/one.prj"), std::vector<std::string>{"/home/u/one.prj"});
  // The first piece is the folder and the later ones are names joined to it; the empty piece made
  // by the second '\0' at the end is no name.
  EXPECT_EQ(SplitFileSelection(Bytes("/home/u\0a.prj\0b c.prj\0\0")),
            (std::vector<std::string>{"/home/u/a.prj", "/home/u/b c.prj"}));
  // The root folder ends in a separator already, so the join must give "/x" and not "//x".
  EXPECT_EQ(SplitFileSelection(Bytes("/\0x\0y\0\0")), (std::vector<std::string>{"/x", "/y"}));
  EXPECT_TRUE(SplitFileSelection("").empty());
}

class PickerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    // Temporary folders can lie behind symbolic links, so the resolved path is kept; the tests
    // compare it with resolved paths from the dialogs.
    folder = QDir(temp.path()).canonicalPath().toStdString();
    for (const char *name : {"a.txt", "b.TXT", "c.dat", "sub/d.hex"}) {
      // QFile creates a file but not its folder, which matters for sub/d.hex; for the other names
      // the folder exists and mkpath simply succeeds.
      QDir().mkpath(QFileInfo(QString::fromStdString(folder + "/" + name)).path());
      QFile f(QString::fromStdString(folder + "/" + name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
  }
  void TearDown() override {
    // The plain Form leaves deleteonclose at 0, so close does not delete it and the unique_ptr
    // still owns it.
    form->close();
    // The list is shared by the whole program, so a form left in it would carry over into the next
    // test.
    EXPECT_EQ(theOpenDialogList.count(), 0);
    EXPECT_EQ(harness.pending(), 0u);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }
  static QFileDialog &Files(QDialog &d) { return dynamic_cast<QFileDialog &>(d); }

  // Declared before the form, so that it is built first and destroyed last: widgets need the
  // application to exist.
  FormHarness harness;
  std::unique_ptr<Form> form = std::make_unique<Form>(101, nullptr, nullptr);
  QTemporaryDir temp;
  std::string folder;
};

TEST_F(PickerTest, OpenOneFile) {
  // The literal's own closing '\0' serves as the empty description that ends the list.
  const char filter[] = "Texts (*.txt)\0*.txt\0All files\0*\0";
  harness.answerdialog([&](QDialog &d) {
    QFileDialog &f = Files(d);
    EXPECT_EQ(f.windowTitle(), "Open");
    EXPECT_EQ(f.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(f.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(f.directory().canonicalPath().toStdString(), folder);
    EXPECT_EQ(f.nameFilters().size(), 2);
    EXPECT_EQ(f.selectedNameFilter().toStdString(), "Texts (*.txt)") << "the first filter is chosen";
    EXPECT_EQ(d.parentWidget(), form->intl()->window()) << "owned by the form's window";
    EXPECT_TRUE(FormHarness::choosefiles(d, {"b.TXT"}));
  });
  std::string path;
  ASSERT_TRUE(form->openfile(path, filter, folder.c_str()));
  EXPECT_EQ(path, folder + "/b.TXT");
}

TEST_F(PickerTest, CancellingLeavesThePathAlone) {
  // One rejection for each of the three calls below, which share one path so that a change by one
  // of them shows at the end.
  harness.answerdialog([](QDialog &d) { d.reject(); });
  harness.answerdialog([](QDialog &d) { d.reject(); });
  harness.answerdialog([](QDialog &d) { d.reject(); });
  std::string path = "kept.txt";
  EXPECT_FALSE(form->openfile(path, "All\0*\0", folder.c_str()));
  EXPECT_FALSE(form->savefile(path, "All\0*\0", folder.c_str()));
  EXPECT_FALSE(form->pickfolder(path, folder.c_str()));
  EXPECT_EQ(path, "kept.txt");
}

TEST_F(PickerTest, OpenSeveralFiles) {
  harness.answerdialog([&](QDialog &d) {
    EXPECT_EQ(Files(d).fileMode(), QFileDialog::ExistingFiles);
    EXPECT_TRUE(FormHarness::choosefiles(d, {"a.txt", "c.dat"}));
  });
  std::string path;
  ASSERT_TRUE(form->openfile(path, "All\0*\0", folder.c_str(), true));
  // Bytes is needed here: a bare literal would be appended only up to its first '\0', which is at
  // its start.
  EXPECT_EQ(path, folder + Bytes("\0a.txt\0c.dat\0\0"));
  EXPECT_EQ(SplitFileSelection(path), (std::vector<std::string>{folder + "/a.txt", folder + "/c.dat"}));

  // One file of a multiple selection comes as its full path. The folder as
  // initial name is where the chooser starts.
  path = folder;
  harness.answerdialog([&](QDialog &d) {
    EXPECT_EQ(Files(d).directory().canonicalPath().toStdString(), folder);
    EXPECT_TRUE(FormHarness::choosefiles(d, {"c.dat"}));
  });
  ASSERT_TRUE(form->openfile(path, "All\0*\0", folder.c_str(), true));
  EXPECT_EQ(path, folder + "/c.dat");
}

TEST_F(PickerTest, TheInitialNameSetsTheFolderTheFileOrThePattern) {
  // A name with a folder starts there; Windows separators are read too.
  harness.answerdialog([&](QDialog &d) {
    QFileDialog &f = Files(d);
    EXPECT_EQ(f.directory().canonicalPath().toStdString(), folder + "/sub");
    EXPECT_EQ(f.findChild<QLineEdit *>("fileNameEdit")->text(), "d.hex");
    d.accept();
  });
  // With no initial folder given, the folder must come from the path alone, and the accept above
  // takes the name already filled in.
  std::string path = folder + "\\sub\\d.hex";
  ASSERT_TRUE(form->openfile(path, "Hex files (*.HEX)\0*.HEX\0", nullptr));
  EXPECT_EQ(path, folder + "/sub/d.hex");

  // A relative folder is taken in the initial folder; a pattern filters first.
  harness.answerdialog([&](QDialog &d) {
    QFileDialog &f = Files(d);
    EXPECT_EQ(f.directory().canonicalPath().toStdString(), folder + "/sub");
    ASSERT_EQ(f.nameFilters().size(), 2);
    EXPECT_EQ(f.selectedNameFilter().toStdString(), "*.hex");
    EXPECT_EQ(f.nameFilters().front().toStdString(), "*.hex (*.[hH][eE][xX])");
    d.reject();
  });
  // The pattern becomes a filter of its own in front of the caller's, hence two filters above.
  path = "sub/*.hex";
  EXPECT_FALSE(form->openfile(path, "Hex files (*.HEX)\0*.HEX\0", folder.c_str()));
}

TEST_F(PickerTest, SaveAddsTheDefaultExtensionAndAsksNothingMore) {
  struct Case {
    const char *typed, *ext, *result;
  } cases[] = {
      {"report", "csv", "report.csv"}, {"report", ".csv", "report.csv"}, {"data.txt", "csv", "data.txt"},
      {"report", nullptr, "report"},   {"a.txt", "txt", "a.txt"}, // an existing file: the program asks itself before
                                                                  // writing
  };
  // The extension works with or without its dot, and "data.txt" keeps its own although "csv" is
  // the default.
  for (const Case &c : cases) {
    harness.answerdialog([&](QDialog &d) {
      EXPECT_EQ(Files(d).windowTitle(), "Save As");
      EXPECT_EQ(Files(d).acceptMode(), QFileDialog::AcceptSave);
      EXPECT_TRUE(FormHarness::choosefiles(d, {c.typed}));
    });
    std::string path;
    ASSERT_TRUE(form->savefile(path, "CSV (*.csv)\0*.csv\0", folder.c_str(), c.ext)) << c.typed;
    EXPECT_EQ(path, folder + "/" + c.result);
  }
}

TEST_F(PickerTest, PickAFolder) {
  harness.answerdialog([&](QDialog &d) {
    QFileDialog &f = Files(d);
    EXPECT_EQ(f.windowTitle(), "Pick a Directory");
    EXPECT_EQ(f.fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(f.testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(f.directory().canonicalPath().toStdString(), folder + "/sub");
    EXPECT_TRUE(FormHarness::choosefolder(d));
  });
  std::string path;
  ASSERT_TRUE(form->pickfolder(path, (folder + "/sub").c_str()));
  EXPECT_EQ(path, folder + "/sub");
}

TEST_F(PickerTest, AWarningBox) {
  harness.answerdialog([&](QDialog &d) {
    auto &box = dynamic_cast<QMessageBox &>(d);
    EXPECT_EQ(box.icon(), QMessageBox::Warning);
    EXPECT_EQ(box.windowTitle(), "Export Program error");
    // The angle brackets must arrive as written.
    EXPECT_EQ(box.text(), "Nothing to export <yet>");
    EXPECT_EQ(d.parentWidget(), form->intl()->window());
    box.button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(form->message("Nothing to export <yet>", "Export Program error"), 1);
}

TEST_F(PickerTest, AnUnexpectedDialogIsCancelledAndReported) {
  // It has no answer queued, so the dialog is reported here. The fixture's harness must stay
  // without failures, because TearDown checks that one.
  FormHarness local;
  std::string path = "kept";
  EXPECT_FALSE(form->openfile(path, "All\0*\0", folder.c_str()));
  EXPECT_EQ(path, "kept");
  ASSERT_EQ(local.failures().size(), 1u);
  EXPECT_EQ(local.failures()[0], "dialog \"Open\" was not expected");
}

} // namespace
