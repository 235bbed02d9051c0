// FrmToolBarType: the wrapper of a toolbar: switchable sets of push, check
// and radio buttons. A button's command id is the toolbar's id plus its
// position in the shown list; the form hears of it by the entry's value.
#pragma once

#include "forms/FrmItemType.h"

#include <QPixmap>

class QAction;
class QToolBar;

class FrmToolBarType : public FrmItemType {
public:
  static constexpr int32_t kMaxSets = 20;
  /// Kinds of a button entry {kind, image, value, string}.
  enum ButtonKind : int32_t { kPushButton = 1, kCheckButton = 2, kRadioButton = 3 };

  FrmToolBarType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  /// A click: code 0 from the button with that command id.
  void notify(int32_t code, int32_t commandId) override;
  /// Checks or unchecks the button at that position of the current set.
  void setnum(int32_t value, int32_t position) override;
  void enable(bool flag, int32_t position) override;
  /// Switches to another button set.
  void select(int32_t set) override;
  /// Shows those entries of the current set whose mask byte is not 0.
  void settext(const char *mask, int32_t length) override;

  QToolBar *toolbar() const;
  /// The button at a position of the shown list, or null.
  QAction *button(int32_t position) const;
  int32_t currentset() const { return current_; }
  int32_t currentradio() const { return radio_; }
  int32_t imagecount() const { return static_cast<int32_t>(images_.size()); }

private:
  struct Entry {
    int32_t kind, image, value, string;
  };
  void showentries(const std::vector<Entry> &entries);
  /// Reports the current radio button's deselection and forgets it.
  bool dropradio();

  std::vector<std::vector<Entry>> sets_;
  int32_t current_ = 0;
  std::vector<Entry> shown_;
  std::vector<QAction *> actions_;
  /// Position of the current radio button in the shown list, -1 for none.
  int32_t radio_ = -1;
  std::vector<QPixmap> images_;
  std::vector<QString> strings_;
};

/// The images of a standard toolbar bitmap set (ids 99 or less) in the
/// set's index order; empty for an unknown set.
std::vector<QPixmap> StandardToolbarImages(int32_t set);
