// OpenDialogList: the program's list of open dialogs (at most 50), the
// program entry with its message loop, and the modal loop. The loop runs for
// as long as at least one registered dialog is open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Formintl;
class QAction;
class QApplication;
class QDialog;
class QEvent;
class QObject;
class QMenu;
class QPoint;
class ResourceSet;

/// The program's initialisation hook: gets the command line (the arguments
/// without the program name) and creates the first dialogs; false ends the
/// program at once.
using AppInitHook = bool (*)(const char *commandLine);

/// Program entry: makes the application object when there is none, calls the
/// hook and runs the message loop until no registered dialog is open. The
/// exit code is 0, or 1 when an exception left the hook or the loop (it is
/// logged as an error). The application object it makes stops at every
/// event an exception that a handler lets out (GuardedNotify). A stop request
/// (SetQuitSignalAction) that comes while the hook runs, before the window to
/// leave through is there, is taken up once the loop runs.
int FormsMain(int argc, char **argv, AppInitHook appInit);

/// Delivers an event as QApplication::notify does; an exception that leaves
/// the receiver's handling is logged to the message monitor as an error
/// (with the receiver's class and the event's type) and the event counts as
/// not handled, so the message loop goes on.
bool GuardedNotify(QApplication &app, QObject *receiver, QEvent *event) noexcept;

/// Queues work for the thread that runs the application's event loop (it
/// runs as an event of the application object); false when there is no
/// application object.
bool PostToGuiThread(std::function<void()> work);

/// True on the thread that runs the application's event loop, and on any
/// thread while there is no application object.
bool OnGuiThread();

/// Runs work on the GUI thread and answers what it answered: at once when
/// called there, else queued for the GUI thread while the caller waits. False
/// without running it when it cannot be queued or is dropped unrun (the
/// application went first). The GUI thread must not be waiting for the
/// caller meanwhile.
bool AnswerOnGuiThread(std::function<bool()> work);

/// The arguments after the program name joined by spaces; an argument with a
/// space or a quote in it is quoted.
std::string CommandLineText(int argc, char **argv);

class OpenDialogList {
public:
  static constexpr int kMaxOpen = 50;

  /// The resources every dialog, menu and image of the program comes from.
  ResourceSet &instance();

  /// Registers a dialog; nothing happens when 50 are registered or when it
  /// is in the list already.
  void add(Formintl *dialog);
  /// Unregisters a dialog; one that is not in the list changes nothing.
  void remove(Formintl *dialog);
  /// Closes every open dialog whose parent is the given one.
  void closechildren(Formintl *parent);
  /// The modal loop: returns when *running drops to 0, when no dialog is
  /// registered any more, or when the application quits. The flag belongs to
  /// the dialog: when that dialog is destroyed the loop returns as well.
  void pump(uint8_t *running, Formintl *dialog = nullptr);
  /// The outer loop of the program entry.
  void run();

  int count() const { return count_; }
  Formintl *at(int index) const { return index >= 0 && index < count_ ? open_[index] : nullptr; }
  bool contains(const Formintl *dialog) const;

  // ---- framework internals ----
  /// Ends the loops whose condition no longer holds; called when a dialog
  /// closed or left the list.
  void checkloops();
  /// A dialog window is being destroyed: it leaves the list and its modal loop ends.
  void destroyed(Formintl *dialog);
  /// Every dialog window that exists, open or closed, in creation order.
  const std::vector<Formintl *> &windows() const { return windows_; }
  void created(Formintl *dialog);

  /// Deterministic ticks: when set, no 50-ms timer runs and tick() alone
  /// calls timer on every window (tests).
  void setmanualticks(bool manual);
  bool manualticks() const { return manualTicks_; }
  /// One 50-ms tick for every window that exists, in creation order.
  void tick();

  /// Called with each dialog whose modal loop is about to run, from inside
  /// that loop (tests answer modal prompts with it).
  void setmodalhook(std::function<void(Formintl *)> hook) { modalHook_ = std::move(hook); }
  const std::function<void(Formintl *)> &modalhook() const { return modalHook_; }
  /// A modal loop for that dialog is about to run.
  void startmodal(Formintl *dialog);

  /// Runs a dialog of the system (file and folder choosers, message boxes)
  /// modally; answers its result code.
  int rundialog(QDialog *dialog);
  /// Called with each such dialog from inside its modal loop (tests answer
  /// them with it). While one is set the file choosers are Qt's own, never
  /// the desktop's.
  void setdialoghook(std::function<void(QDialog *)> hook) { dialogHook_ = std::move(hook); }
  const std::function<void(QDialog *)> &dialoghook() const { return dialogHook_; }

  /// Runs a popup menu with its top left corner at the screen point until
  /// an item is chosen or the menu is dismissed; answers the chosen action,
  /// or null. An empty menu is not shown and answers null.
  QAction *runpopup(QMenu *menu, const QPoint &at);
  /// Called with each popup menu from inside its loop, or at once for an
  /// empty one (tests choose from the menus with it).
  void setpopuphook(std::function<void(QMenu *)> hook) { popupHook_ = std::move(hook); }
  const std::function<void(QMenu *)> &popuphook() const { return popupHook_; }

private:
  struct Loop;

  Formintl *open_[kMaxOpen] = {};
  int count_ = 0;
  std::vector<Formintl *> windows_;
  std::vector<Loop *> loops_;
  bool manualTicks_ = false;
  std::function<void(Formintl *)> modalHook_;
  std::function<void(QDialog *)> dialogHook_;
  std::function<void(QMenu *)> popupHook_;
};

/// The program's one list.
extern OpenDialogList theOpenDialogList;
