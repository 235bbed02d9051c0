// Formintl: the implementation object of a Form. It builds the dialog window
// from its resource with Qt widgets, wraps every control, runs the dialog
// procedure (commands, keys, resize and anchoring, the 50-ms timer, posted
// messages) and is the target of the operations on the dialog itself.
#pragma once

#include "forms/AppSetItem.h"
#include "forms/DialogUnits.h"
#include "forms/Form.h"
#include "forms/FrmItemType.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QMenuBar;
class QScrollBar;
class QTimer;
class QAction;
class FormWindow;
struct DialogResource;
struct ControlResource;
struct MenuResource;

/// A dialog's client area with the controls made from one dialog resource:
/// the dialog's own, or one embedded in it (an embedded frame's dialog).
class FormSurface : public QWidget {
public:
  FormSurface(Formintl *intl, int32_t resourceId, QWidget *parent);
  ~FormSurface() override;

  Formintl *intl;
  int32_t resourceId;
  /// The wrappers in z-order (resource order).
  std::vector<std::unique_ptr<FrmItemType>> items;
  /// The client size anchoring last worked from.
  QSize lastSize;
  /// Anchor flags of an embedded area (the owning dialog's anchor).
  bool embedded = false;
  /// An embedded area that the control hosting it places (a tab page):
  /// anchoring leaves it to that control.
  bool placedbyowner = false;

protected:
  void resizeEvent(QResizeEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
};

class Formintl : public AppSetItem {
public:
  /// Builds the dialog; a null resource leaves the form without a window.
  Formintl(Form *form, int32_t resourceId, const DialogResource *dialog, const ItemDef *const *defs,
           Formintl *parent, bool owned, bool minimized);
  ~Formintl() override;
  Formintl(const Formintl &) = delete;
  Formintl &operator=(const Formintl &) = delete;

  // ---- AppSetItem of the dialog itself (id 0 and its resource id) ----
  /// Makes that icon resource the window's small icon.
  void setnum(int32_t value, int32_t sx) override;
  /// Sets the caption.
  void settext(const char *text, int32_t sx) override;
  void resize(int32_t width, int32_t height) override;
  int32_t width() override;
  int32_t height() override;
  int32_t left(int32_t sx) override;
  int32_t top(int32_t sx) override;

  /// The target of an operation by id, or null.
  AppSetItem *find(int32_t id);
  /// The wrapper of the control with that id, or null.
  FrmItemType *item(int32_t id);
  /// The wrapper of a control window or of a widget inside one, or null.
  FrmItemType *wrapperof(QWidget *widget);

  // ---- dialog procedure ----
  /// A command: from a control (sender), or from the menu (no sender).
  void command(int32_t id, int32_t code, FrmItemType *sender);
  /// Enter, Escape and the close box, as the dialog's keyboard handling has them.
  void enterkey();
  void escapekey();
  /// One tick of the 50-ms timer.
  void tick();
  /// A posted message arrived.
  void deliver(intptr_t first, intptr_t second);
  /// Takes the focus away and gives it back, so a changed edit reports first.
  /// Answers false when the form went away meanwhile.
  bool flushfocus();
  /// Has the focused control of this dialog report a change it holds back,
  /// keeping the focus where it is. Answers false when the form went away.
  bool commitfocus();
  void refresh();
  /// Starts dragging an object inside the dialog (x, y in client coordinates;
  /// two data words handed to the controls it passes over). The mouse is
  /// captured until the left button is released; image follows the pointer,
  /// which holds it at hotSpot.
  void startdrag(int32_t x, int32_t y, int32_t data0, int32_t data1, const QPixmap &image = QPixmap(),
                 const QPoint &hotSpot = QPoint());
  bool dragging() const { return dragActive_; }
  /// The drag's words, its image window (null without image) and hot spot.
  const int32_t *dragdata() const { return dragData_; }
  QWidget *dragimage() const { return dragImage_; }
  QPoint draghotspot() const { return dragHotSpot_; }
  /// The pointer moved to, or the button was released at, p (client coordinates).
  void dragmove(const QPoint &p);
  void dragend(const QPoint &p);

  /// Builds the controls of a dialog resource into an embedded area over the
  /// rectangle; the area is owned by the dialog.
  FormSurface *embed(int32_t resourceId, QWidget *parent, const QRect &rect);
  /// Wraps a control window made from that resource line, as the dialog's
  /// own controls are wrapped.
  std::unique_ptr<FrmItemType> wrap(QWidget *window, const ControlResource &control);

  /// True while the object lives; held by callers that call into the form.
  std::weak_ptr<bool> alive() const { return alive_; }
  FormPoster poster() const;

  QWidget *window() const;
  FormWindow *formwindow() const { return window_; }
  /// Starts or stops the 50-ms timer.
  void settimer(bool run);
  FormSurface *client() const { return client_; }
  QMenuBar *menubar() const { return menuBar_; }
  QAction *menuaction(int32_t command) const;
  /// Applies the anchoring rule to the areas and dialogs inside a resized area.
  void anchor(FormSurface *surface, int32_t dx, int32_t dy);

  Form *form;
  int32_t resourceId;
  /// 1 from creation until Form::close; drives the modal loop.
  uint8_t running = 1;
  Formintl *parent;
  /// Anchor flags of the dialog when it sits inside another (default: stretch both ways).
  uint32_t anchorFlags = kAnchorStretchVertical | kAnchorStretchHorizontal;
  const ItemDef *const *defs;
  DialogUnits units;
  QSize minimumSize;
  /// The owner window disabled while this dialog runs modally.
  QPointer<QWidget> owner;

private:
  class MenuTarget;
  class ScrollTarget;

  void buildmenu(const MenuResource &menu);
  void buildcontrols(FormSurface *surface, const DialogResource &dialog);
  void layoutwindow();

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<FormPostBox> box_;
  QPointer<FormWindow> window_;
  QPointer<FormSurface> client_;
  QMenuBar *menuBar_ = nullptr;
  std::unique_ptr<MenuTarget> menuTarget_;
  std::unique_ptr<ScrollTarget> vscroll_;
  std::unique_ptr<ScrollTarget> hscroll_;
  std::unique_ptr<QTimer> timer_;
  std::vector<FormSurface *> embedded_;
  bool dragActive_ = false;
  int32_t dragData_[2] = {0, 0};
  FrmItemType *dragTarget_ = nullptr;
  QPointer<QWidget> dragImage_;
  QPoint dragHotSpot_;

  FrmItemType *dropcontrol(const QPoint &p);

  friend class FormWindow;
};

/// The dialog window: a top-level window, or a child widget for a child-style
/// dialog inside its parent's client area.
class FormWindow : public QWidget {
public:
  FormWindow(Formintl *intl, QWidget *parent, Qt::WindowFlags flags);

  Formintl *intl;
  QScrollBar *vscroll = nullptr;
  QScrollBar *hscroll = nullptr;

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
};
