// FrmToolBarType: the wrapper of a toolbar: switchable sets of push, check
// and radio buttons. A button's command id is the toolbar's id plus its
// position in the shown list; the form hears of it by the entry's value.
// A toolbar made at least twice as tall as the dialog made it shows its
// buttons on two rows, the first half on the upper one.
#pragma once

#include "forms/FrmItemType.h"

#include <QPixmap>
#include <QPointer>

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
  /// A new size; a height of two rows or more wraps the buttons to two rows.
  void resize(int32_t width, int32_t height) override;
  bool anchorresize(int32_t dx, int32_t dy) override;

  QToolBar *toolbar() const;
  /// The button at a position of the shown list, or null.
  QAction *button(int32_t position) const;
  int32_t currentset() const { return current_; }
  int32_t currentradio() const { return radio_; }
  int32_t imagecount() const { return static_cast<int32_t>(images_.size()); }
  /// 1 or 2: the rows the buttons take.
  int32_t rows() const { return rows_; }
  /// The tool button of the button at that position, on whichever row it is.
  QWidget *buttonwidget(int32_t position) const;

private:
  struct Entry {
    int32_t kind, image, value, string;
  };
  void showentries(const std::vector<Entry> &entries);
  /// Reports the current radio button's deselection and forgets it.
  bool dropradio();
  /// Takes one or two rows by the recorded height and puts the buttons on them.
  void layoutrows();
  void placeactions();

  std::vector<std::vector<Entry>> sets_;
  int32_t current_ = 0;
  std::vector<Entry> shown_;
  std::vector<QAction *> actions_;
  /// Position of the current radio button in the shown list, -1 for none.
  int32_t radio_ = -1;
  std::vector<QPixmap> images_;
  std::vector<QString> strings_;
  /// The height of one row: the toolbar's height at creation.
  int32_t rowHeight_ = 0;
  int32_t rows_ = 1;
  /// The lower row, a toolbar of the same look inside the upper one's
  /// window; made when first needed.
  QPointer<QToolBar> second_;
};

/// The images of a standard toolbar bitmap set (ids 99 or less) in the
/// set's index order; empty for an unknown set.
std::vector<QPixmap> StandardToolbarImages(int32_t set);
