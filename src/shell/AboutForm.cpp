/*
 * Fills a modal dialog once in its constructor, then runs it until it closes and hands nothing
 * back.
 */
#include "shell/AboutForm.h"

#include "forms/Form.h"
#include "shell/MainWindow.h"
#include "shellcore/OemConfig.h"

#include <string>

namespace {

class AboutForm : public Form {
public:
  explicit AboutForm(Form *parent) : Form(kAboutDialogId, nullptr, parent, true) {
    // A null name counts as empty, since a std::string must not be built from null.
    const std::string nameVersion = std::string(ApplicationName ? ApplicationName : "") + " " + kMainVersionText;
    settext(kAboutNameVersion, nameVersion.c_str());
    settext(kAboutDeveloper, DeveloperText ? DeveloperText : "");
    setnum(kAboutPicture, kAboutPictureId);
    show(kAboutIcon, false);
    show(kAboutNote, false);
  }
};

} // namespace

void RunAboutForm(Form *parent) {
  AboutForm form(parent);
  form.domodal();
}
