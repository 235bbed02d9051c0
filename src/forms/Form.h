// Form: the base of every window of the system (dialogs, editor pages, the
// main window). It is built from a dialog resource; application code
// overrides its event operations and drives every control by control id.
// The window, its control wrappers and its dialog procedure belong to the
// implementation object Formintl, which the Form creates and owns.
#pragma once

#include "forms/AppSetItem.h"
#include "forms/ItemDef.h"

#include <cstdint>
#include <memory>
#include <string>

class Formintl;
class FormValue;
struct DialogResource;
struct FormPostBox;

/// A handle through which a worker thread posts to a form. It stays safe to
/// use after the form is gone: the message is then dropped.
class FormPoster {
public:
  FormPoster() = default;
  /// Queues usermsg(first, second) for the form's GUI thread; false when the
  /// form is gone. Safe from any thread.
  bool post(intptr_t first, intptr_t second) const;
  explicit operator bool() const { return box_ != nullptr; }

private:
  friend class Formintl;
  explicit FormPoster(std::shared_ptr<FormPostBox> box) : box_(std::move(box)) {}
  std::shared_ptr<FormPostBox> box_;
};

class Form {
public:
  /// Creates the dialog of that resource id from the program's resources.
  /// The window is owned by the parent's window only when child is set; the
  /// parent link used for closing is kept in every case.
  Form(int32_t resourceId, const ItemDef *const *defs, Form *parent, bool child = false, bool minimized = false);
  /// Creates the dialog from a template in memory, owned by the parent's window.
  Form(const DialogResource &dialog, const ItemDef *const *defs, Form *parent);
  virtual ~Form();
  Form(const Form &) = delete;
  Form &operator=(const Form &) = delete;

  // ---- events; the defaults are those of a plain dialog ----
  /// A button was pressed or a command chosen. Id 2 (Cancel) closes the form.
  virtual bool Action(int32_t id);
  virtual bool newvalue(int32_t id, FormValue *value, int32_t sx);
  virtual bool newselect(int32_t id, int32_t sx, int32_t select);
  virtual void newsize() {}
  /// Every 50 ms while the window exists.
  virtual void timer() {}
  virtual bool closing() { return true; }
  virtual void ScrollEvent(int32_t /*id*/, ScrollInfo * /*info*/) {}
  virtual void newscrollselect(int32_t /*id*/, int32_t /*sx*/) {}
  /// gained: 1 the control got the focus, 0 it lost it.
  virtual void newfocus(int32_t /*id*/, int32_t /*gained*/) {}
  /// A message posted with post, on the GUI thread.
  virtual void usermsg(intptr_t /*first*/, intptr_t /*second*/) {}

  // ---- operations by control id: 0 or the dialog's own id is the dialog,
  // -1 its menu (sx = command id), -2 and -3 its scroll bars. Each answers
  // false (or 0, or null) when no target has the id. ----
  bool setheaders(int32_t id, const ScrlSectHeader *const *headers, int32_t extra);
  bool setcolors(int32_t id, const int32_t *triple, int32_t sx = -1);
  /// FormBlankInt64 clears the text.
  bool setint64(int32_t id, int64_t value, int32_t sx = -1);
  /// FormBlankInt clears the text.
  bool setnum(int32_t id, int32_t value, int32_t sx = -1);
  /// A value at or below FormBlankDouble clears the text.
  bool setdouble(int32_t id, double value, int32_t sx = -1);
  bool settext(int32_t id, const char *text, int32_t sx = -1);
  bool setwtext(int32_t id, const char16_t *text, int32_t sx = -1);
  bool setscheme(int32_t id, int32_t scheme, int32_t sx = -1);
  bool setfont(int32_t id, const char *face, int32_t size, int32_t style, int32_t sx = -1);
  bool enable(int32_t id, bool flag, int32_t sx = -1);
  bool show(int32_t id, bool flag, int32_t sx = -1);
  bool move(int32_t id, int32_t x, int32_t y);
  bool resize(int32_t id, int32_t width, int32_t height);
  bool clear(int32_t id, int32_t sx = -1);
  bool select(int32_t id, int32_t sx);
  ScrollInfo *getscroll(int32_t id);
  int32_t width(int32_t id);
  int32_t height(int32_t id);
  int32_t left(int32_t id, int32_t sx = -1);
  int32_t top(int32_t id, int32_t sx = -1);
  FormControl *getcontrol(int32_t id, FormControlParent *parent);

  // ---- the dialog itself ----
  /// Shows the window; a closed form is open again (it takes the dialog
  /// keys and is in the open-dialog list) until it is closed once more.
  void showform();
  void hideform();
  /// Screen coordinates for a top-level dialog, the parent's client
  /// coordinates for a child dialog; the size is kept.
  void moveform(int32_t x, int32_t y);
  void maximize();
  void minimize();
  void bringtofront();
  /// Runs the dialog modally: the owner window is disabled until it closes.
  void domodal();
  /// Closes the child dialogs, calls closing, leaves the open-dialog list and
  /// ends a modal loop; deletes the form when its delete-on-close flag is set.
  /// A form shown again after a close closes again the same way.
  void close();
  /// Queues usermsg(first, second) for the GUI thread; safe from any thread
  /// while the form exists. A message still queued when the form goes is dropped.
  bool post(intptr_t first, intptr_t second);
  /// A handle for workers that may outlive the form.
  FormPoster poster() const;
  void refresh();
  void waitcursor();

  // ---- the system's dialogs, owned by the form's window; all modal ----
  /// A warning box with an OK button; answers 1.
  int32_t message(const char *text, const char *caption);
  /// The file-open dialog. filter: pairs of a description and its patterns
  /// (";" between patterns), each ended by '\0', the list by an empty
  /// description, e.g. "Projects (*.prj)\0*.prj\0"; the first is chosen at
  /// the start. path: in, an initial file name (a folder in it is where the
  /// dialog starts, else folder; a name with wildcards filters the files);
  /// out, the chosen file's full path, or, when multiple is set and several
  /// files were chosen, the folder and the names each ended by '\0' with
  /// one more '\0' at the end (SplitFileSelection reads it). False, path
  /// unchanged, when the user cancelled.
  bool openfile(std::string &path, const char *filter, const char *folder, bool multiple = false);
  /// The file-save dialog with the same conventions, one file. A defaultExt
  /// is added to a chosen name without extension.
  bool savefile(std::string &path, const char *filter, const char *folder, const char *defaultExt = nullptr);
  /// The folder chooser "Pick a Directory", starting at folder when one is
  /// given; the chosen folder's path goes to path. False, path unchanged,
  /// when the user cancelled.
  bool pickfolder(std::string &path, const char *folder);
  /// The one-line text prompt "Input" with the prompt text above the edit.
  /// text starts the edit and follows every change made in it, also when
  /// the prompt is cancelled; true when the user pressed OK.
  bool inputtext(const char *prompt, std::string &text);

  Formintl *intl() const { return intl_; }
  /// True from creation until close.
  bool isopen() const;

protected:
  /// A form without implementation object, for classes that attach one.
  Form() = default;
  void attach(Formintl *intl) { intl_ = intl; }

  /// When set, close deletes the form.
  uint8_t deleteonclose = 0;

private:
  AppSetItem *target(int32_t id) const;

  Formintl *intl_ = nullptr;
  /// Set while close runs, so that a close re-entered from it does nothing.
  bool inClose_ = false;
};
