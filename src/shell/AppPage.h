// AppPage and its kinds: the editor pages that fill the main window's page
// area. The main window drives every page through these interfaces without
// knowing its class; the page libraries above the shell implement them and
// the program hands their factories to the main window (MainWindowPages.h).
#pragma once

#include "defs/Cord.h"

#include <cstdint>

class PageDef;

class AppPage {
public:
  /// Deletes the page with its form.
  virtual ~AppPage() = default;
  /// Shows the page's window where it stands.
  virtual void show() = 0;
  /// Moves the page's window to (x, y) in the host's client coordinates,
  /// sizes it, lays it out and shows it.
  virtual void place(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  /// Hides the page's window and every page it hosts.
  virtual void hide() = 0;
  /// A clipboard command of the Edit menu (2139 ... 2142); true when the
  /// page acted on it.
  virtual bool editcmd(int32_t /*command*/) { return false; }
  /// The program or the project closes.
  virtual void shutdown() {}
};

/// A page that shows one definition of the project.
class QNDevPage : public AppPage {
public:
  /// Shows the definition at the Cord; the empty Cord drops every pointer
  /// into the project and leaves the page empty.
  virtual void setdefcord(Cord cord) = 0;
};

/// A page that also hears when its definition was brought in step.
class QNDevPagePlus : public QNDevPage {
public:
  virtual void defevent(Cord cord) = 0;
};

/// The viewer page editor.
class QNViewerPage : public AppPage {
public:
  /// Edits the page (owned by the project).
  virtual void setpage(PageDef *page) = 0;
  /// Forgets the page it shows.
  virtual void ClearPage() = 0;
};

/// The start page's owner: its one operation opens a project file.
class StartPageParent {
public:
  virtual ~StartPageParent() = default;
  /// Opens the project file at the path and shows it; failures are shown
  /// to the user and leave the window as it was.
  virtual void OpenProject(const char *path) = 0;
};

/// The start page's list of recent projects.
class StartPageEditor {
public:
  virtual ~StartPageEditor() = default;
  /// Puts the path at the head of the list (moving it there when listed).
  virtual void AddRecentProject(const char *path) = 0;
};
