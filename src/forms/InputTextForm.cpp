/*
 * Builds the prompt dialog in memory and ties its edit to the caller's string. The constructor
 * fills the controls, then newvalue writes each reported text through text_, so the string must
 * outlive the form. Action only records in answer how the prompt ended; Cancel does not restore
 * the old text.
 */
#include "forms/InputTextForm.h"

#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "platform/ResourceScript.h"
#include "platform/WindowStyles.h"

#include <QLineEdit>

using namespace winstyle;

namespace {

ControlResource Control(const char *className, const char *text, int32_t id, uint32_t style, int32_t x, int32_t y,
                        int32_t cx, int32_t cy) {
  ControlResource c;
  c.className = className;
  c.text = text;
  c.id = id;
  c.style = style | WS_CHILD | WS_VISIBLE;
  c.x = x;
  c.y = y;
  c.cx = cx;
  c.cy = cy;
  return c;
}

DialogResource MakeTemplate() {
  DialogResource d;
  d.cx = 235;
  d.cy = 85;
  d.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  d.caption = "Input";
  d.fontSize = 8;
  d.fontFace = "MS Sans Serif";
  // Margins are 7 units: across, 7 + 221 = 228 of 235; down, the buttons end at 64 + 14 = 78 of
  // 85.
  d.controls = {
      Control("button", "OK", InputTextForm::kOk, BS_DEFPUSHBUTTON | WS_TABSTOP, 7, 64, 50, 14),
      Control("button", "Cancel", 2, BS_PUSHBUTTON | WS_TABSTOP, 64, 64, 50, 14),
      Control("edit", "", InputTextForm::kEdit, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 7, 46, 221, 14),
      Control("static", "", InputTextForm::kPrompt, SS_LEFT, 7, 7, 221, 38),
  };
  return d;
}

// Every change of the edit is reported at once, so OK by the Enter key finds
// the text typed last in the caller's buffer.
const EditItemDef kEditDef(InputTextForm::kEdit, EditItemDef::kReportEveryChange);
// The null ends the table; FindItemDef walks until it meets one.
const ItemDef *const kDefs[] = {&kEditDef, nullptr};

} // namespace

const DialogResource &InputTextForm::Template() {
  // Built on the first call and kept, so the returned reference stays valid for later forms.
  static const DialogResource d = MakeTemplate();
  return d;
}

InputTextForm::InputTextForm(Form *parent, const char *prompt, std::string &text)
    : Form(Template(), kDefs, parent), text_(text) {
  settext(kPrompt, prompt ? prompt : "");
  settext(kEdit, text.c_str());
  // The user types into the edit straight away, after its text.
  if (FrmItemType *edit = intl() ? intl()->item(kEdit) : nullptr)
    if (auto *line = dynamic_cast<QLineEdit *>(edit->window.data())) {
      // Moves the cursor without selecting, so typing "d" after "abc" gives "abcd" instead of
      // replacing it.
      line->end(false);
      line->setFocus(Qt::OtherFocusReason);
    }
}

bool InputTextForm::Action(int32_t id) {
  if (id == kOk) {
    // Set before close(), so whatever closing sets off already sees the result.
    answer = true;
    close();
  } else if (id == 2) {
    answer = false;
    close();
  }
  return true;
}

bool InputTextForm::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  if (id == kEdit)
    text_ = value->text();
  return true;
}
