// What the main window takes from the libraries above the shell: the
// factories of its eight editor pages and the answers of the block and
// page-item clipboards. The program fills them before CreateMainWindow; a
// page without a factory is a placeholder that shows the selected node, and
// a clipboard without an answer holds nothing.
#pragma once

#include "shell/AppPage.h"

#include <functional>
#include <string>

class Form;
class PageDef;

struct MainWindowPages {
  std::function<AppPage *(Form &parent, StartPageParent &owner)> startPage;
  std::function<QNDevPage *(Form &parent)> controllerPage;
  std::function<QNDevPage *(Form &parent)> espPage;
  std::function<QNDevPage *(Form &parent)> commPage;
  std::function<QNDevPage *(Form &parent)> projectPage;
  std::function<QNDevPage *(Form &parent)> ioDevicePage;
  std::function<QNDevPage *(Form &parent)> modbusDevicePage;
  std::function<QNViewerPage *(Form &parent)> viewerPage;

  // The dialogs and services of the page editor and the cloud account that
  // the main window's commands run. Unset, the new-page dialog is the
  // "Input" prompt and the others do nothing.
  /// The new-page dialog on name (at most 255 characters); false on Cancel.
  std::function<bool(Form &parent, std::string &name)> newPageDialog;
  /// The page-size dialog on the page, with the viewer page editor as parent.
  std::function<void(QNViewerPage &editor, PageDef &page)> pageSizeDialog;
  /// The stand-alone viewer dialog for the page of that name.
  std::function<void(Form &parent, const char *pageName)> createViewerDialog;
  /// Login, Logout, and the hosted web-sites dialog of the logged-in account.
  std::function<void(Form &parent)> login;
  std::function<void()> logout;
  std::function<void(Form &parent)> webSites;
  /// Replaces the viewer page editor's item clipboard by a new, empty one.
  std::function<void()> newItemClipboard;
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
