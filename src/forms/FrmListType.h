// FrmListType: the wrapper of a list view, shown in report mode: rows of
// tab-separated column texts, each with an icon, an overlay image over the
// icon and a state image beside it, composed here into one picture.
#pragma once

#include "forms/FrmItemType.h"

#include <QPixmap>

#include <set>

class QTreeWidget;
class QTreeWidgetItem;

class FrmListType : public FrmItemType {
public:
  FrmListType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  /// Row -1 is the last row, -2 a new one at the end; a row beyond the end
  /// is made with empty rows before it.
  void settext(const char *text, int32_t row) override;
  /// Sets a row's image (bit 24), overlay (bit 26) and state image (bit 27).
  void setnum(int32_t flags, int32_t row) override;
  /// Scrolls the row into view.
  void enable(bool flag, int32_t row) override;
  void clear(int32_t row) override;
  void select(int32_t row) override;

  /// What a row shows: {image, overlay, state}; {-1, 0, 0} for a row without.
  struct RowImages {
    int32_t image = -1;
    int32_t overlay = 0;
    int32_t state = 0;
  };
  RowImages rowimages(int32_t row) const;
  int32_t rows() const;
  QTreeWidget *list() const;
  int32_t icons() const { return static_cast<int32_t>(icons_.size()); }
  int32_t overlays() const { return static_cast<int32_t>(overlays_.size()); }
  int32_t states() const { return static_cast<int32_t>(states_.size()); }

private:
  /// The row for an index as settext and setnum take it, made when missing.
  QTreeWidgetItem *makerow(int32_t row, const RowImages *images);
  void setrowimages(QTreeWidgetItem *item, const RowImages &images);
  void selectionchanged();
  void edited(QTreeWidgetItem *item, int column);

  std::vector<QPixmap> icons_;
  std::vector<QPixmap> overlays_;
  std::vector<QPixmap> states_;
  /// The rows selected as last reported.
  std::set<const QTreeWidgetItem *> selected_;
  bool quiet_ = false;
};
