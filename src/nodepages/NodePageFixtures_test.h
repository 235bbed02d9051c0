// Test helpers of the node pages: a host form standing for the main window's
// page area, an owner of the start page that writes down what it is asked
// to open, and the rows a list view shows.
#pragma once

#include "forms/Form.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceScript.h"
#include "platform/WindowStyles.h"
#include "shell/AppPage.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nodepages {

/// A top-level form of 600 x 420 dialog units that hosts the pages.
inline DialogResource HostDialog() {
  DialogResource dialog;
  dialog.cx = 600;
  dialog.cy = 420;
  dialog.caption = "Host";
  dialog.style = winstyle::WS_POPUP | winstyle::WS_CAPTION;
  return dialog;
}

/// The start page's owner: writes down the paths it is asked to open.
class RecordingOwner : public StartPageParent {
public:
  void OpenProject(const char *path) override { opened.push_back(path ? path : "(null)"); }
  std::vector<std::string> opened;
};

/// A harness and the host; at the end no dialog may stay open and no
/// scripted answer stay unused.
class NodePageTest : public ::testing::Test {
protected:
  NodePageTest() : host(std::make_unique<Form>(HostDialog(), nullptr, nullptr)) { host->showform(); }
  void TearDown() override {
    host->close();
    host.reset();
    EXPECT_EQ(theOpenDialogList.count(), 0);
    EXPECT_EQ(harness.pending(), 0u);
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }

  /// The rows of a list view, columns joined by tabs.
  std::vector<std::string> Rows(Form &form, int32_t id) {
    std::vector<std::string> rows;
    auto *tree = dynamic_cast<QTreeWidget *>(harness.widget(form, id));
    if (!tree)
      return {"(no list view)"};
    for (int r = 0; r < tree->topLevelItemCount(); ++r) {
      std::string row;
      for (int c = 0; c < tree->columnCount(); ++c)
        row += (c ? "\t" : "") + tree->topLevelItem(r)->text(c).toStdString();
      rows.push_back(row);
    }
    return rows;
  }

  /// Clicks (or double-clicks) a row of a list view as the pointer would.
  bool ClickRow(Form &form, int32_t id, int row, bool twice = false) {
    auto *tree = dynamic_cast<QTreeWidget *>(harness.widget(form, id));
    if (!tree || row < 0 || row >= tree->topLevelItemCount())
      return false;
    tree->scrollToItem(tree->topLevelItem(row));
    const QPoint at = tree->viewport()->mapTo(tree, tree->visualItemRect(tree->topLevelItem(row)).center());
    return twice ? harness.doubleclickat(form, id, at) : harness.click(form, id, at);
  }

  static std::string ReviewPath(const std::string &name) {
    return testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/" + name + ".png";
  }

  FormHarness harness;
  std::unique_ptr<Form> host;
};

} // namespace nodepages
