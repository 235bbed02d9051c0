/*
 * Builds the modal prompts as forms on the stack: a function creates one, fills in its texts, icon
 * and place, runs domodal and returns the answer the form left behind. Plain questions share
 * ButtonPrompt, which turns a control id into an answer and writes it through a pointer to a local
 * of the calling function. The text and password prompts gather what is typed in strings of their
 * own through newvalue, and the calling function copies these out after the modal run. Set-up
 * therefore has to come before domodal and the reading of results after it.
 */
#include "forms/CommonDialogs.h"

#include "base/NameList.h"
#include "forms/Form.h"
#include "forms/FormValue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Copies at most size - 1 characters of text into a terminated buffer.
void CopyPromptText(char *out, size_t size, const std::string &text) {
  // size must be at least 1, since size - 1 is unsigned and would wrap for 0. With 18 characters
  // and a size of 16, n is 15 and the terminator goes to out[15].
  const size_t n = std::min(text.size(), size - 1);
  memcpy(out, text.data(), n);
  out[n] = 0;
}

// Every change of a text prompt's edits reaches its buffer at once.
const EditItemDef kPromptEditDef(kPromptEdit, EditItemDef::kReportEveryChange);
const EditItemDef kPromptNewEditDef(kPromptNewEdit, EditItemDef::kReportEveryChange);
const EditItemDef kPromptNewAgainEditDef(kPromptNewAgainEdit, EditItemDef::kReportEveryChange);
// Shared by the string, device password and password reset forms. Form gets no count, so the
// closing nullptr has to stay last.
const ItemDef *const kTextPromptDefs[] = {&kPromptEditDef, &kPromptNewEditDef, &kPromptNewAgainEditDef, nullptr};

const AnyItemDef kNameListBoxDef(kNameListBox, 10);
const AnyItemDef kNameListSelectDef(kNameListSelect, 1);
const AnyItemDef kNameListClearDef(6, 1);
const AnyItemDef kNameListCancelDef(kPromptCancel, 5);
const ItemDef *const kNameListDefs[] = {&kNameListBoxDef, &kNameListSelectDef, &kNameListClearDef,
                                        &kNameListCancelDef, nullptr};

// A prompt whose listed buttons store their answer and close it; any other
// id leaves it open.
template <typename T> class ButtonPrompt : public Form {
public:
  struct Button {
    int32_t id;
    T answer;
  };

  // The starting answer is stored while the form is being built, so it is what the caller reads if
  // the form closes without a listed button, for instance from a timer or from program code.
  // result must outlive the form. The buttons are copied into a vector because the array behind an
  // initializer_list does not live past the construction.
  ButtonPrompt(int32_t resourceId, Form *parent, T *result, T start, std::initializer_list<Button> buttons,
               bool child = true)
      : Form(resourceId, nullptr, parent, child), result_(result), buttons_(buttons) {
    *result_ = start;
  }

  // The first entry with a matching id decides, so an id listed twice would give its earlier
  // answer. The return inside the loop ends the search once the form has been told to close.
  bool Action(int32_t id) override {
    for (const Button &b : buttons_)
      if (b.id == id) {
        *result_ = b.answer;
        // The hook runs after the answer is stored and before the form closes, so a derived form
        // can set further results for the same button.
        Pressed(id);
        close();
        return true;
      }
    return true;
  }

protected:
  virtual void Pressed(int32_t /*id*/) {}

private:
  T *result_;
  std::vector<Button> buttons_;
};

// Adds the two to-all bytes to the button answers. Button 1053, for example, answers 0 through the
// base and sets *yesToAll to 1, while *noToAll keeps its value.
class YesNoAllCancelForm : public ButtonPrompt<int32_t> {
public:
  YesNoAllCancelForm(Form *parent, int32_t *result, uint8_t *yesToAll, uint8_t *noToAll)
      : ButtonPrompt(kYesNoAllCancelDialogId, parent, result, 2,
                     {{1052, 0}, {1053, 0}, {1051, 1}, {1054, 1}, {kPromptCancel, 2}, {kPromptEscape, 2}}),
        yesToAll_(yesToAll), noToAll_(noToAll) {}

protected:
  void Pressed(int32_t id) override {
    // Either pointer may be null when the caller does not want that byte. A plain Yes writes 0
    // here, so an earlier to-all choice in the same byte is cleared.
    if ((id == 1052 || id == 1053) && yesToAll_)
      *yesToAll_ = id == 1053;
    if ((id == 1051 || id == 1054) && noToAll_)
      *noToAll_ = id == 1054;
  }

private:
  uint8_t *yesToAll_;
  uint8_t *noToAll_;
};

// Lists no entry for kPromptCancel, so that id would leave the form open; the calling function
// hides the button as well.
class SplashSuccessForm : public ButtonPrompt<uint8_t> {
public:
  SplashSuccessForm(Form *parent, uint8_t *result, int32_t limit)
      : ButtonPrompt(kOkCancelDialogId, parent, result, 0, {{kPromptAffirm, 1}, {kPromptEscape, 0}}),
        limit_(limit) {}

  void timer() override {
    // The count rises before the comparison: a limit of 0 closes on the first tick, a limit of 11
    // on the twelfth. Closing here bypasses Action, so the starting answer 0 stands.
    if (++ticks_ > limit_)
      close();
  }

private:
  int32_t ticks_ = 0;
  int32_t limit_;
};

// The text prompts keep what is typed in buffers of their own, terminated,
// of the sizes the callers' buffers have.
class AskForStringForm : public Form {
public:
  // size counts the terminator, so the form keeps at most size - 1 characters, and it must not be
  // 0. A null text starts the prompt empty.
  AskForStringForm(Form *parent, const char *text, int32_t resourceId, int32_t okId, size_t size)
      : Form(resourceId, kTextPromptDefs, parent, true), okId_(okId), size_(size) {
    text_.assign(text ? text : "");
    if (text_.size() > size_ - 1)
      text_.resize(size_ - 1);
    settext(kPromptEdit, text_.c_str());
  }

  // okId_ differs between the two dialogs that use this form (1 and 1011). If the form is closed
  // from outside instead, answer keeps its initial 0, the same as Escape gives.
  bool Action(int32_t id) override {
    if (id == okId_ || id == kPromptEscape) {
      answer = id == okId_;
      close();
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t /*sx*/) override {
    if (id == kPromptEdit) {
      text_ = value->text();
      // The same cut as in the constructor, repeated because the edit may deliver more than the
      // buffer holds.
      if (text_.size() > size_ - 1)
        text_.resize(size_ - 1);
    }
    return true;
  }

  const std::string &text() const { return text_; }
  uint8_t answer = 0;

private:
  int32_t okId_;
  size_t size_;
  std::string text_;
};

// Holds the current password in texts_[0], the new one in texts_[1] and its repetition in
// texts_[2]. The current password is not checked here, just handed back as edited.
class PasswordResetForm : public Form {
public:
  static constexpr size_t kSize = 256;

  PasswordResetForm(Form *parent, const char *current)
      : Form(kPasswordResetDialogId, kTextPromptDefs, parent, true) {
    texts_[0].assign(current ? current : "");
    if (texts_[0].size() > kSize - 1)
      texts_[0].resize(kSize - 1);
    settext(kPromptEdit, texts_[0].c_str());
  }

  bool Action(int32_t id) override {
    if (id == 1) {
      // An exact, case-sensitive comparison; two empty entries count as equal and are accepted.
      if (texts_[1] != texts_[2]) {
        ErrorDialog("Error", "New passwords entered do not match", this, 0);
        // Returning without close keeps the form and its typed texts, so the user can correct the
        // entries after dismissing the error box.
        return true;
      }
      answer = 1;
      close();
    } else if (id == kPromptEscape) {
      answer = 0;
      close();
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t /*sx*/) override {
    // The index is the distance from kPromptEdit, so the three edit ids must stay consecutive and
    // in the order current, new, new again. Id kPromptEdit + 2 lands in texts_[2].
    if (id >= kPromptEdit && id <= kPromptNewAgainEdit) {
      std::string &t = texts_[id - kPromptEdit];
      t = value->text();
      if (t.size() > kSize - 1)
        t.resize(kSize - 1);
    }
    return true;
  }

  const std::string &current() const { return texts_[0]; }
  const std::string &newPassword() const { return texts_[1]; }
  uint8_t answer = 0;

private:
  std::string texts_[3];
};

// Reads the names while it is being built and keeps no reference to the list. index and result are
// written during the modal run, so both must outlive the form.
class NameListDlgImpl : public Form {
public:
  NameListDlgImpl(Form *parent, const NameList &names, int32_t *index, uint8_t *result)
      : Form(kNameListDialogId, kNameListDefs, parent, true), index_(index), result_(result) {
    *result_ = 0;
    const int32_t count = names.Count();
    for (int32_t i = 0; i < count; ++i) {
      // Rows are added in list order, which makes row i stand for name i. A null name still gets
      // an empty row, as skipping it would shift the indexes after it.
      const char *name = names.Name(i);
      settext(kNameListBox, name ? name : "", -1);
    }
    // An index outside the list, such as 3 with three names or -1, preselects nothing and leaves
    // selected_ at -1.
    if (*index_ >= 0 && *index_ < count) {
      select(kNameListBox, *index_);
      // Recorded directly, so that Select can return the preselected row when the user never
      // touches the list.
      selected_ = *index_;
    }
  }

  bool Action(int32_t id) override {
    switch (id) {
    case kNameListSelect:
    case kNameListBox:
      // With no row chosen the form still closes, but the result stays 0 and the caller's index
      // stays as it was.
      if (selected_ >= 0) {
        *index_ = selected_;
        *result_ = 1;
      }
      close();
      break;
    // Clearing counts as an answer: the result is 1 and the index -1, which sets it apart from
    // cancelling, where the index is left alone.
    case 6:
      *index_ = -1;
      *result_ = 1;
      close();
      break;
    case kPromptCancel:
    case kPromptEscape:
      close();
      break;
    default:
      break;
    }
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    // Reports of a row losing its selection (select 0) are ignored, so they cannot overwrite the
    // row picked last.
    if (id == kNameListBox && select)
      selected_ = sx;
    return true;
  }

private:
  int32_t *index_;
  uint8_t *result_;
  int32_t selected_ = -1;
};

// Item 0 is the form itself, so its text is the window caption.
void SetMessage(Form &prompt, const char *caption, const char *message) {
  prompt.settext(0, caption ? caption : "");
  prompt.settext(kPromptMessage, message ? message : "");
}

// Centred on the parent, without clamping.
void CentreOnParent(Form &prompt, Form *parent) {
  if (!parent)
    return;
  // Read the sizes after the texts and fonts are set. A parent at 200 and 600 wide with a prompt
  // 200 wide gives 200 + 300 - 100 = 400. The result may be negative.
  prompt.moveform(parent->left(0) + parent->width(0) / 2 - prompt.width(0) / 2,
                  parent->top(0) + parent->height(0) / 2 - prompt.height(0) / 2);
}

void PlaceNearParentOf(Form &prompt, Form *parent, int32_t nearId) {
  // PlaceNearParent takes a reference, so the null parent has to be caught here; the prompt then
  // keeps its position.
  if (!parent)
    return;
  const PromptPlace at = PlaceNearParent(*parent, nearId, prompt.width(0), prompt.height(0));
  prompt.moveform(at.x, at.y);
}

} // namespace

// Centres the prompt on the anchor, then limits the result. The far-edge limit is applied last and
// wins over the 10 pixel inset: with a parent at 100, 150 wide, an anchor at 75 and a prompt 200
// wide, max(110, 75) is 110 and min(110, 50) gives 50.
PromptPlace PlaceNear(int32_t parentLeft, int32_t parentTop, int32_t parentWidth, int32_t parentHeight,
                      int32_t anchorX, int32_t anchorY, int32_t width, int32_t height) {
  int32_t x = std::max(parentLeft + 10, parentLeft + anchorX - width / 2);
  x = std::min(x, parentLeft + parentWidth - width);
  if (x <= 0)
    x = 0;
  int32_t y = std::max(parentTop + 10, parentTop + anchorY - height / 2);
  // Unlike x, y is not raised to 0, so a parent above the screen's top can yield a negative y.
  y = std::min(y, parentTop + parentHeight - height);
  return {x, y};
}

PromptPlace PlaceNearParent(Form &parent, int32_t nearId, int32_t width, int32_t height) {
  // The anchor is in the parent's own coordinates, hence half the size without the parent's left
  // and top, which PlaceNear adds.
  int32_t ax = parent.width(0) / 2;
  int32_t ay = parent.height(0) / 2;
  if (nearId != 0) {
    // The middle of the control: one at 40 and 100 wide gives an anchor of 90.
    ax = parent.left(nearId) + parent.width(nearId) / 2;
    ay = parent.top(nearId) + parent.height(nearId) / 2;
  }
  return PlaceNear(parent.left(0), parent.top(0), parent.width(0), parent.height(0), ax, ay, width, height);
}

void ErrorDialog(const char *caption, const char *message, Form *parent, int32_t nearId) {
  uint8_t unused = 0;
  // The answer is of no interest, but the ids must be listed all the same, because an unlisted one
  // would not close the box. Without a parent the form is not created as a child.
  ButtonPrompt<uint8_t> prompt(kErrorDialogId, parent, &unused, 0, {{kPromptAffirm, 1}, {kPromptEscape, 0}},
                               parent != nullptr);
  SetMessage(prompt, caption, message);
  PlaceNearParentOf(prompt, parent, nearId);
  prompt.domodal();
}

namespace {

// The OK / Cancel question on either of its dialogs (they differ in the
// default button).
uint8_t RunOkCancel(int32_t dialogId, const char *caption, int32_t icon, const char *message, Form *parent,
                    int32_t nearId, const char *okText, const char *cancelText) {
  uint8_t result = 0;
  ButtonPrompt<uint8_t> prompt(dialogId, parent, &result, 0,
                               {{kPromptAffirm, 1}, {kPromptCancel, 0}, {kPromptEscape, 0}});
  SetMessage(prompt, caption, message);
  prompt.setnum(kPromptIcon, icon);
  // A null text is passed on as an empty string; it does not select the text of the resource.
  prompt.settext(kPromptAffirm, okText ? okText : "");
  prompt.settext(kPromptCancel, cancelText ? cancelText : "");
  PlaceNearParentOf(prompt, parent, nearId);
  prompt.domodal();
  return result;
}

} // namespace

uint8_t OkCancelDialog(const char *caption, int32_t icon, const char *message, Form *parent, int32_t nearId,
                       const char *okText, const char *cancelText) {
  return RunOkCancel(kOkCancelDialogId, caption, icon, message, parent, nearId, okText, cancelText);
}

uint8_t CancelDefaultDialog(const char *caption, int32_t icon, const char *message, Form *parent, int32_t nearId,
                            const char *okText, const char *cancelText) {
  return RunOkCancel(kCancelDefaultDialogId, caption, icon, message, parent, nearId, okText, cancelText);
}

int32_t YesNoCancelDialog(int32_t icon, const char *caption, const char *message, Form *parent, int32_t fontSize) {
  int32_t result = 0;
  // The constructor replaces the 0 in result with 2, so closing the prompt from program code
  // counts as Cancel.
  ButtonPrompt<int32_t> prompt(kYesNoCancelDialogId, parent, &result, 2,
                               {{1052, 0}, {1051, 1}, {kPromptCancel, 2}, {kPromptEscape, 2}});
  SetMessage(prompt, caption, message);
  prompt.setnum(kPromptIcon, icon);
  prompt.setfont(kPromptMessage, "arial", fontSize, 0);
  CentreOnParent(prompt, parent);
  prompt.domodal();
  return result;
}

int32_t YesNoAllCancelDialog(int32_t icon, const char *caption, const char *message, uint8_t *yesToAll,
                             uint8_t *noToAll, Form *parent) {
  int32_t result = 0;
  YesNoAllCancelForm prompt(parent, &result, yesToAll, noToAll);
  SetMessage(prompt, caption, message);
  prompt.setnum(kPromptIcon, icon);
  // The size is fixed here, whereas YesNoCancelDialog takes it from its caller.
  prompt.setfont(kPromptMessage, "arial", 140, 0);
  CentreOnParent(prompt, parent);
  prompt.domodal();
  return result;
}

int32_t ContinueSkipStopDialog(const char *caption, const char *message, Form *parent) {
  int32_t result = 0;
  // Starts at 2, so any close without a button means stop. No placing follows; parent is just
  // handed to the form.
  ButtonPrompt<int32_t> prompt(kContinueSkipStopDialogId, parent, &result, 2,
                               {{1052, 0}, {1051, 1}, {1023, 2}, {kPromptEscape, 2}});
  SetMessage(prompt, caption, message);
  prompt.setnum(kPromptIcon, kIconWarning);
  prompt.setfont(kPromptMessage, "arial", 140, 0);
  prompt.domodal();
  return result;
}

int32_t YesSkipDialog(const char *caption, const char *message, Form *parent) {
  int32_t result = 0;
  // The starting answer 2 differs from Escape's 3: a close by program code skips once, while
  // Escape or the close box skips all.
  ButtonPrompt<int32_t> prompt(kYesSkipDialogId, parent, &result, 2,
                               {{1176, 0}, {1177, 1}, {1168, 2}, {1169, 3}, {kPromptEscape, 3}});
  SetMessage(prompt, caption, message);
  prompt.domodal();
  return result;
}

uint8_t OkIgnoreDialog(const char *caption, int32_t icon, const char *message, Form *parent) {
  uint8_t result = 0;
  // Here 1112 is the button that ignores and 5 the one that answers 0, so callers must not read 1
  // as a plain confirmation.
  ButtonPrompt<uint8_t> prompt(kOkIgnoreDialogId, parent, &result, 0,
                               {{kPromptAffirm, 1}, {kPromptCancel, 0}, {kPromptEscape, 0}});
  SetMessage(prompt, caption, message);
  prompt.setnum(kPromptIcon, icon);
  CentreOnParent(prompt, parent);
  prompt.domodal();
  return result;
}

uint8_t OkRebootDialog(const char *caption, const char *message, Form *parent) {
  uint8_t result = 0;
  // The second button is 1168 on this dialog, not kPromptCancel. No icon is set, so the one in the
  // resource stays.
  ButtonPrompt<uint8_t> prompt(kOkRebootDialogId, parent, &result, 0,
                               {{kPromptAffirm, 1}, {1168, 0}, {kPromptEscape, 0}});
  SetMessage(prompt, caption, message);
  prompt.settext(kPromptAffirm, "Reboot Device");
  prompt.settext(1168, "Skip");
  CentreOnParent(prompt, parent);
  prompt.domodal();
  return result;
}

uint8_t OkSkipDialog(const char *caption, const char *message, Form *parent) {
  uint8_t result = 0;
  ButtonPrompt<uint8_t> prompt(kOkSkipDialogId, parent, &result, 0,
                               {{kPromptAffirm, 1}, {1168, 0}, {kPromptEscape, 0}});
  SetMessage(prompt, caption, message);
  CentreOnParent(prompt, parent);
  prompt.domodal();
  return result;
}

uint8_t SplashSuccessDialog(const char *caption, int32_t icon, const char *message, Form *parent,
                            int32_t tickLimit) {
  uint8_t result = 0;
  SplashSuccessForm prompt(parent, &result, tickLimit);
  SetMessage(prompt, caption, message);
  prompt.setnum(kPromptIcon, icon);
  // The dialog is the one OkCancelDialog uses, so its Cancel button has to be hidden before the
  // form runs.
  prompt.show(kPromptCancel, false);
  prompt.domodal();
  return result;
}

uint8_t AskForString(Form *parent, const char *caption, char *text, const char *prompt) {
  // The nullptr becomes an empty function, which the other overload tests for and skips.
  return AskForString(parent, caption, text, prompt, nullptr);
}

uint8_t AskForString(Form *parent, const char *caption, char *text, const char *prompt,
                     const std::function<void(Form &prompt)> &shown) {
  // text is both the starting text and the place the result goes, so it must be a terminated
  // buffer of 256 characters.
  AskForStringForm form(parent, text, kAskForStringDialogId, 1, 256);
  form.settext(0, caption ? caption : "");
  form.settext(kPromptMessage, prompt ? prompt : "");
  if (shown)
    shown(form);
  form.domodal();
  CopyPromptText(text, 256, form.text());
  return form.answer;
}

uint8_t AskDevicePassword(Form *parent, char *password) {
  AskForStringForm form(parent, password, kAskDevicePasswordDialogId, 1011, 64);
  form.domodal();
  // The form keeps up to 63 characters, but the caller's buffer takes 16, so the cut to 15 happens
  // in this copy.
  CopyPromptText(password, 16, form.text());
  return form.answer;
}

uint8_t PasswordResetDialog(Form *parent, const char *caption, char *current, char *newPassword,
                            int32_t /*unused*/) {
  PasswordResetForm form(parent, current);
  form.settext(0, caption ? caption : "");
  form.domodal();
  // Both buffers are written together or not at all; a cancelled prompt leaves the caller's texts
  // untouched even if the edits were changed.
  if (form.answer) {
    CopyPromptText(current, PasswordResetForm::kSize, form.current());
    CopyPromptText(newPassword, PasswordResetForm::kSize, form.newPassword());
  }
  return form.answer;
}

// index must not be null: the form reads it to preselect a row and writes it on Select or clear.
// The position is used as given, without limiting it to the screen.
uint8_t PickFromNameList(Form *parent, const char *caption, int32_t x, int32_t y, const NameList &names,
                         int32_t *index) {
  uint8_t result = 0;
  NameListDlgImpl form(parent, names, index, &result);
  form.settext(0, caption ? caption : "");
  form.moveform(x, y);
  form.domodal();
  return result;
}
