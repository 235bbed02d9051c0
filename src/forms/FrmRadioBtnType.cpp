/*
 * Keeps a radio button's check state, its state image and the id range of its group together.
 * Clicks go to the owner's command and from notify to newselect, while setnum changes the state
 * from the program's side. Both ways redraw through showstate, as does the toggled signal when
 * another button causes the change.
 */
#include "forms/FrmRadioBtnType.h"

#include "forms/Formintl.h"
#include "forms/FrmCheckBtnType.h"
#include "forms/ItemDef.h"

#include <QAbstractButton>
#include <QButtonGroup>

FrmRadioBtnType::FrmRadioBtnType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                                 uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle), low(id), high(id) {
  // Without a definition low and high both stay at this button's id, so setnum touches no other
  // button.
  if (auto *group = static_cast<const RadioGrpDef *>(finddef(kRadioGrpDef))) {
    low = group->low;
    high = group->high;
  }
  LoadStateImages(finddef(kButtonItemDef), style, images_);
  auto *button = dynamic_cast<QAbstractButton *>(window);
  if (!button)
    return;
  showstate();
  QObject::connect(button, &QAbstractButton::clicked, context(),
                   [this] { this->owner->command(this->id, kBnClicked, this); });
  // Buttons of an automatic group uncheck each other; each shows its own image.
  QObject::connect(button, &QAbstractButton::toggled, context(), [this] { showstate(); });
}

bool FrmRadioBtnType::checked() const {
  auto *button = dynamic_cast<QAbstractButton *>(window.data());
  return button && button->isChecked();
}

void FrmRadioBtnType::setchecked(bool on) {
  auto *button = dynamic_cast<QAbstractButton *>(window.data());
  if (!button || button->isChecked() == on)
    return;
  // An exclusive group would refuse to uncheck its checked button.
  QButtonGroup *group = button->group();
  const bool exclusive = group && group->exclusive();
  if (exclusive && !on)
    group->setExclusive(false);
  // setChecked emits toggled but not clicked, so a change made here never reaches notify.
  button->setChecked(on);
  if (exclusive && !on)
    group->setExclusive(true);
  showstate();
}

void FrmRadioBtnType::showstate() { ShowStateImage(window, images_, checked(), style_); }

void FrmRadioBtnType::notify(int32_t code, int32_t /*argument*/) {
  if (code != kBnClicked)
    return;
  // Qt emits clicked after the state has changed, so this is the new state.
  const bool on = checked();
  showstate();
  owner->form->newselect(id, -1, on ? 1 : 0);
}

void FrmRadioBtnType::setnum(int32_t value, int32_t /*sx*/) {
  if (value == 0) {
    setchecked(false);
    return;
  }
  // The other buttons of the range in the same dialog area first, so an
  // exclusive group lets go.
  if (auto *surface = dynamic_cast<FormSurface *>(window ? window->parentWidget() : nullptr))
    for (auto &item : surface->items) {
      // With a range of 10 to 12, setnum(1) on button 11 unchecks 10 and 12 here and then checks
      // 11.
      auto *radio = dynamic_cast<FrmRadioBtnType *>(item.get());
      if (radio && radio != this && radio->id >= low && radio->id <= high)
        radio->setchecked(false);
    }
  setchecked(true);
}
