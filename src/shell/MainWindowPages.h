// What the main window takes from the libraries above the shell: the
// factories of its eight editor pages and the answers of the block and
// page-item clipboards. The program fills them before CreateMainWindow; a
// page without a factory is a placeholder that shows the selected node, and
// a clipboard without an answer holds nothing.
#pragma once

#include "shell/AppPage.h"

#include <functional>

class Form;

struct MainWindowPages {
  std::function<AppPage *(Form &parent, StartPageParent &owner)> startPage;
  std::function<QNDevPage *(Form &parent)> controllerPage;
  std::function<QNDevPage *(Form &parent)> espPage;
  std::function<QNDevPage *(Form &parent)> commPage;
  std::function<QNDevPage *(Form &parent)> projectPage;
  std::function<QNDevPage *(Form &parent)> ioDevicePage;
  std::function<QNDevPage *(Form &parent)> modbusDevicePage;
  std::function<QNViewerPage *(Form &parent)> viewerPage;
};

/// The factories the next main window uses.
MainWindowPages &TheMainWindowPages();

/// Whether a clipboard holds anything: the program editor's block
/// clipboard and the viewer page editor's item clipboard.
class ClipboardState {
public:
  virtual ~ClipboardState() = default;
  virtual bool HoldsItems() { return false; }
};

/// The clipboards the main window asks; an empty default until set (null
/// puts the default back). The caller keeps the object alive while set.
ClipboardState &BlockClipboard();
ClipboardState &ItemClipboard();
void SetBlockClipboard(ClipboardState *state);
void SetItemClipboard(ClipboardState *state);

/// A page standing in for a page library that is not there yet: a child
/// form over the page area that shows the level and the Cord of the node
/// it was handed.
QNDevPage *NewPlaceholderPage(Form &parent, const char *title);
QNViewerPage *NewPlaceholderViewerPage(Form &parent);
