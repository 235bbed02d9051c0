// FrmItemType: the wrapper every child control of a dialog gets when the
// dialog is created. It watches the control's events, turns the control's
// notifications into the form's events and implements the operations by id.
// This base is also the plain wrapper of the controls without one of their own.
#pragma once

#include "forms/AppSetItem.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string>

#include <cstdint>
#include <memory>
#include <vector>

class Formintl;
class FormSurface;
class ItemDef;
class QEvent;

/// Notification codes the dialog relays to a wrapper with notify.
enum FrmNotifyCode : int32_t {
  kBnClicked = 0,
  kCbnSelChange = 1,
  kCbnEditChange = 5,
  kCbnDropDown = 7,
  kLbnSelChange = 1,
  kLbnDblClk = 2,
  kEnSetFocus = 0x100,
  kEnKillFocus = 0x200,
  kEnChange = 0x300,
};

/// Scroll codes of scroll bars, track bars and up-down controls; they come
/// with notify(code, position).
enum FrmScrollCode : int32_t {
  kSbLineUp = 0,
  kSbLineDown = 1,
  kSbPageUp = 2,
  kSbPageDown = 3,
  kSbThumbPosition = 4,
  kSbThumbTrack = 5,
  kSbTop = 6,
  kSbBottom = 7,
  kSbEndScroll = 8,
};

class FrmItemType : public AppSetItem {
public:
  /// Wraps the control window of that id; def is its item definition or null.
  FrmItemType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);
  ~FrmItemType() override;
  FrmItemType(const FrmItemType &) = delete;
  FrmItemType &operator=(const FrmItemType &) = delete;

  // ---- the wrapper's own operations ----
  /// Offered each window a wrapper enumerates; false ends the enumeration.
  virtual bool adopt(QWidget * /*child*/) { return false; }
  /// The recorded rectangle in the dialog's client coordinates.
  virtual QRect getrect() const { return rect; }
  /// Sees every event of the control first; true swallows it.
  virtual bool wndproc(QEvent *event);
  /// Dialog areas the control hosts (tab pages, embedded dialogs).
  virtual bool children(std::vector<FormSurface *> & /*hosted*/) { return false; }
  virtual void refresh() {}
  /// A notification relayed by the dialog. The base reports an edit change
  /// (kEnChange) as newvalue(id, text, -1).
  virtual void notify(int32_t code, int32_t argument);
  virtual void dragleave() {}
  virtual bool dragover(int32_t /*x*/, int32_t /*y*/, const int32_t * /*data*/) { return false; }
  virtual void drop(int32_t /*x*/, int32_t /*y*/, const int32_t * /*data*/) {}
  /// Applies the palette indices to the control's colours.
  virtual void applycolors();
  /// Reports now a change the control holds back until it loses the focus
  /// (an edit's typed text); false when the dialog went away meanwhile.
  virtual bool commit() { return true; }
  /// Id becomes line * 65536 + the low 16 bits of the id.
  virtual void setline(int32_t line);
  virtual void setscrollinfo(ScrollInfo *info);
  virtual void setfocus();
  virtual void focusevent(int32_t gained);
  /// True swallows the key.
  virtual bool keydown(int32_t key);
  /// Moves the control by the anchoring rule for a size change (dx, dy).
  virtual bool anchorresize(int32_t dx, int32_t dy);
  virtual uint32_t style() const { return style_; }
  virtual uint32_t exstyle() const { return exStyle_; }
  /// The window rectangle in global coordinates.
  virtual QRect winrect() const;

  // ---- AppSetItem defaults ----
  void setcolors(const int32_t *triple, int32_t sx) override;
  void setint64(int64_t value, int32_t sx) override;
  void setnum(int32_t value, int32_t sx) override;
  void setdouble(double value, int32_t sx) override;
  void settext(const char *text, int32_t sx) override;
  void setscheme(int32_t scheme, int32_t sx) override;
  void setfont(const char *face, int32_t size, int32_t style, int32_t sx) override;
  void enable(bool flag, int32_t sx) override;
  void show(bool flag, int32_t sx) override;
  void move(int32_t x, int32_t y) override;
  void resize(int32_t width, int32_t height) override;
  void clear(int32_t sx) override;
  ScrollInfo *getscroll() override { return scroll; }
  int32_t width() override { return rect.width(); }
  int32_t height() override { return rect.height(); }
  int32_t left(int32_t /*sx*/) override { return rect.left(); }
  int32_t top(int32_t /*sx*/) override { return rect.top(); }

  /// Palette indices {brush, text, background}; 0 leaves the system colour.
  int32_t colors[3] = {0, 0, 0};
  ScrollInfo *scroll = nullptr;
  Formintl *owner;
  QPointer<QWidget> window;
  int32_t id;
  uint32_t anchorFlags = 0;
  /// left, top, width, height in the dialog's client coordinates.
  QRect rect;
  QPoint lastClick;
  /// A hidden template a scroll section makes its lines from: a lookup by
  /// id prefers any other control with the id.
  bool shadowed = false;

  /// The object to connect the control's signals with: the connections end
  /// with the wrapper.
  QObject *context() const { return signals_.get(); }

protected:
  /// Raises newvalue(id, text of the window, sx) and answers the form's result.
  bool reporttext(int32_t sx);

  uint32_t style_;
  uint32_t exStyle_;

  /// The first definition of the dialog's table of that kind that matches
  /// the id, or null (a control may have definitions of several kinds).
  const ItemDef *finddef(int32_t kind) const;

private:
  std::unique_ptr<QObject> filter_;
  std::unique_ptr<QObject> signals_;
};

/// The anchoring rule: moves or stretches r for a size change (dx, dy);
/// answers whether any step applied.
bool ApplyAnchor(QRect &r, uint32_t flags, int32_t dx, int32_t dy);

/// The colour of a palette index 1-6 (black, white, red, green, blue, yellow).
bool PaletteColor(int32_t index, QColor &color);

/// The text a control shows, and the way to set it, for every kind of control widget.
QString WidgetText(const QWidget *widget);
void SetWidgetText(QWidget *widget, const QString &text);
/// Program text (UTF-8, or Windows-1252 bytes) as a QString, and back.
QString FromText(const char *text);
std::string ToText(const QString &text);
