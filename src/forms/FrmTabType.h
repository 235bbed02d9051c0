// FrmTabType: the wrapper of a tab control: tab captions, tabs that can be
// disabled (grayed, not clickable, passed over by the arrow keys, which
// wrap around), and optional page dialogs over the control's page area, one
// of them shown at a time.
#pragma once

#include "forms/FrmItemType.h"

class QFrame;
class QTabBar;

class FrmTabType : public FrmItemType {
public:
  FrmTabType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  void select(int32_t sx) override;
  void settext(const char *text, int32_t sx) override;
  void enable(bool flag, int32_t sx) override;
  void clear(int32_t sx) override;

  /// The page area in the dialog's client coordinates.
  QRect getrect() const override { return pageArea_; }
  bool children(std::vector<FormSurface *> &hosted) override;
  bool keydown(int32_t key) override;
  bool anchorresize(int32_t dx, int32_t dy) override;

  QTabBar *tabs() const;
  bool tabenabled(int32_t tab) const;
  int32_t pageindex() const { return pageIndex_; }
  const std::vector<QPointer<FormSurface>> &pages() const { return pages_; }

private:
  void selected(int index);
  void changepage(int32_t n);
  /// Places the bar, the page frame and the pages over the control's rectangle.
  void layout();
  int32_t firstenabled() const;

  std::vector<QPointer<FormSurface>> pages_;
  int32_t pageIndex_ = 0;
  /// One flag per tab; the table grows with the tabs.
  std::vector<bool> enabled_;
  QRect pageArea_;
  QPointer<QFrame> frame_;
  bool quiet_ = false;
};
