// FrmScrlSectType: the scroll section, a virtual list drawn with ordinary
// dialog controls. The controls lying inside its group box are templates:
// hidden, each made again as the control of one column on every visible
// line. A header names the columns, a scroll bar moves the lines. The line
// controls answer to line * 65536 + their column's base id; the section holds
// no data and raises ScrollEvent whenever the lines shown change, so that
// the form fills them.
#pragma once

#include "forms/FrmItemType.h"
#include "platform/ResourceScript.h"

#include <memory>

class QHeaderView;
class QScrollBar;
struct ScrlSectHeader;

class FrmScrlSectType : public FrmItemType {
public:
  static constexpr size_t kMaxTemplates = 40;
  static constexpr int32_t kMaxLineControls = 4000;
  static constexpr int32_t kHeaderId = 10001;
  static constexpr int32_t kScrollBarId = 10002;

  FrmScrlSectType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);
  ~FrmScrlSectType() override;

  /// Takes the controls lying wholly inside the box as templates and builds
  /// the lines; called once every control of the area is wrapped, with the
  /// resource line each control window was made from.
  void build(const std::vector<std::pair<QWidget *, const ControlResource *>> &made);

  // ---- AppSetItem ----
  /// sx -1: scroll to a top line; -10: set the number of lines; -11: focus a line.
  void setnum(int32_t value, int32_t sx) override;
  void setheaders(const ScrlSectHeader *const *headers, int32_t extra) override;
  ScrollInfo *getscroll() override;

  // ---- wrapper ----
  bool anchorresize(int32_t dx, int32_t dy) override;
  void refresh() override;

  // ---- the section's ScrollInfo ----
  int32_t topline() const { return top_; }
  int32_t visiblelines() const { return visible_; }
  int32_t columns() const { return static_cast<int32_t>(columns_.size()); }
  int32_t lastline() const { return last_; }
  int32_t focusedline() const { return focused_; }
  int32_t columnid(int32_t column) const;
  using FrmItemType::keydown;
  bool keydown(int32_t key, int32_t controlId);
  void focusline(int32_t controlId);

  /// The control of a column on a visible row (0 = the top line shown), or null.
  FrmItemType *linecontrol(int32_t row, int32_t column) const;
  QHeaderView *header() const { return header_; }
  QScrollBar *scrollbar() const { return bar_; }
  /// The line area's top and the line pitch, relative to the box.
  int32_t linetop() const { return lineArea_.top(); }
  int32_t pitch() const { return tallest_ + 4; }

private:
  class Info;
  struct Column {
    ControlResource resource; ///< line 0's control, made again for every line
    int32_t width = 0;        ///< header width
    int32_t height = 0;
  };

  /// Makes line 0 from the templates, with the definition's columns or a header table.
  void makeline0(const ScrlSectHeader *const *table);
  FrmItemType *makecontrol(const ControlResource &resource, const QRect &at);
  void layout();
  void reset(bool queued);
  void showlines();
  void positionlines();
  void fitheader();
  void placebar();
  void scrollto(int32_t line);
  void barAction(int action);
  void raisescroll();
  /// The row and column of a line control of this section, or false.
  bool whereis(const QWidget *w, int32_t &row, int32_t &column) const;
  int32_t columnof(int32_t baseId) const;

  std::unique_ptr<Info> info_;
  std::shared_ptr<ScrollInfo *> link_;
  int32_t scrollBarWidth_ = 0;
  int32_t charWidth_ = 0;
  int32_t charHeight_ = 0;
  QRect headerRect_;
  QRect lineArea_;
  QRect barRect_;
  QHeaderView *header_ = nullptr;
  QScrollBar *bar_ = nullptr;
  QRect lastHeaderRect_;
  struct Template {
    FrmItemType *item;
    ControlResource resource;
  };
  std::vector<Template> templates_;
  std::vector<QString> headers_;
  std::vector<Column> columns_;
  /// Line controls, row by row: index = row * columns + column.
  std::vector<FrmItemType *> lines_;
  /// Wrappers of line controls replaced by new headers; they go with the section.
  std::vector<std::unique_ptr<FrmItemType>> retired_;
  int32_t visible_ = 0;
  int32_t tallest_ = 0;
  int32_t top_ = 0;
  int32_t last_ = -1;
  int32_t focused_ = -1;
  bool fitting_ = false;
};
