// InputTextForm: the one-line text prompt of Form::inputtext, built from a
// dialog template in memory ("Input", 235 x 85 dialog units): the prompt
// above an edit, OK and Cancel below.
#pragma once

#include "forms/Form.h"

#include <string>

class InputTextForm : public Form {
public:
  static constexpr int32_t kOk = 1002;
  static constexpr int32_t kEdit = 1000;
  static constexpr int32_t kPrompt = 1005;

  /// The prompt's template.
  static const DialogResource &Template();

  /// The prompt owned by parent; the edit starts with text, and every change
  /// the user makes is copied back into it at once.
  InputTextForm(Form *parent, const char *prompt, std::string &text);

  bool Action(int32_t id) override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;

  /// True once OK was pressed.
  bool answer = false;

private:
  std::string &text_;
};
