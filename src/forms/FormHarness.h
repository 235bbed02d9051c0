// FormHarness: drives forms the way a user does, for tests: press a control,
// type into an edit, send a key, pick a menu command, close with the close
// box, advance the 50-ms ticks one by one, answer modal dialogs; and renders
// dialogs to PNG files for review. Real widgets, headless (offscreen).
#pragma once

#include <QRect>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class Form;
class Formintl;
class QWidget;

/// Makes the application object when there is none, on the offscreen
/// platform unless QT_QPA_PLATFORM names another. It lives until the program ends.
void EnsureFormsApplication();

class FormHarness {
public:
  /// Switches the forms to deterministic ticks and starts answering modal dialogs.
  FormHarness();
  /// Puts back the ticks and the modal answers as they were before; windows
  /// of deleted forms are disposed of.
  ~FormHarness();
  FormHarness(const FormHarness &) = delete;
  FormHarness &operator=(const FormHarness &) = delete;

  // ---- what a user does; each answers false when a user could not do it
  // (no such control, hidden, disabled, or the window blocked) ----
  /// Clicks a control: it takes the focus (as a click gives it), then is clicked.
  bool press(Form &form, int32_t id);
  /// Clicks into a control so it has the keyboard focus.
  bool focus(Form &form, int32_t id);
  /// Focuses the control and types the text key by key ('\n' is Enter,
  /// '\t' Tab, '\b' Backspace).
  bool type(Form &form, int32_t id, const std::string &text);
  /// Sends a key (a Qt::Key) with modifiers to the focused control of the form.
  bool key(Form &form, int key, int modifiers = 0);
  /// Picks a command of the form's menu.
  bool menu(Form &form, int32_t command);
  /// Clicks the window's close box.
  bool closebox(Form &form);

  /// Advances every window's 50-ms timer by count ticks, one at a time.
  void tick(int count = 1);
  /// Lets the loop deliver what is queued: posted messages, deferred deletions.
  void settle();

  /// Queues the answer to the next modal dialog: when a dialog runs modally
  /// its resource id must be the front one's, and the action runs inside the
  /// modal loop (press its buttons there). A modal dialog that is not
  /// expected, or that the action leaves open, is closed and recorded.
  void answer(int32_t resourceId, std::function<void(Form &)> action);
  /// What went wrong with modal dialogs; empty when all went as answered.
  const std::vector<std::string> &failures() const { return failures_; }
  /// Answers still queued.
  size_t pending() const { return answers_.size(); }

  // ---- what a user sees ----
  QWidget *widget(Form &form, int32_t id);
  std::string text(Form &form, int32_t id);
  bool enabled(Form &form, int32_t id);
  bool visible(Form &form, int32_t id);
  /// The control's geometry in the dialog's client coordinates.
  QRect geometry(Form &form, int32_t id);

  /// Renders the dialog (its caption above its client area) to a PNG file.
  static bool render(Form &form, const std::string &pngPath);

private:
  bool activate(Form &form);
  void onmodal(Form &form);

  struct Answer {
    int32_t resourceId;
    std::function<void(Form &)> action;
  };
  std::deque<Answer> answers_;
  std::function<void(Formintl *)> previousHook_;
  bool previousManual_ = false;
  std::vector<std::string> failures_;
};

/// Renders every dialog of a resource script into folder as
/// "<script name>_<dialog id>.png". The script's menus and images are looked
/// up in the program's resources; add the script there first when it is not
/// embedded. Answers false with the reason in error.
bool RenderResourceScript(const std::string &scriptPath, const std::string &folder, std::string &error);
