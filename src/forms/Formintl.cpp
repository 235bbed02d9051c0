/*
 * Turns a dialog resource into a live Qt window, wraps each of its controls in an FrmItemType and
 * carries user input to the Form callbacks. The constructor builds the window, menu, scroll bars
 * and client surface in that order, then sizes, places and registers the result. Button, menu,
 * Enter and Escape input meets in command(), while size changes run from the window through
 * layoutwindow() to anchor(). A callback may destroy the form, so several methods keep a weak_ptr
 * to alive_ and stop once it has expired. Posted messages travel through a shared FormPostBox and
 * are delivered on the GUI thread.
 */
#include "forms/Formintl.h"

#include "forms/ControlWidgets.h"
#include "forms/FormValue.h"
#include "forms/FrmBmpType.h"
#include "forms/FrmCalType.h"
#include "forms/FrmCctrlType.h"
#include "forms/FrmCheckBtnType.h"
#include "forms/FrmComboType.h"
#include "forms/FrmCustomProgressType.h"
#include "forms/FrmDateTimeType.h"
#include "forms/FrmEditType.h"
#include "forms/FrmFrameType.h"
#include "forms/FrmIconType.h"
#include "forms/FrmListType.h"
#include "forms/FrmListBoxType.h"
#include "forms/FrmMultiLineGroupType.h"
#include "forms/FrmProgressType.h"
#include "forms/FrmPushBtnType.h"
#include "forms/FrmRadioBtnType.h"
#include "forms/FrmScrlBarType.h"
#include "forms/FrmScrlSectType.h"
#include "forms/FrmSliderType.h"
#include "forms/FrmTabType.h"
#include "forms/FrmToolBarType.h"
#include "forms/FrmTreeType.h"
#include "forms/FrmUpDownType.h"
#include "forms/OpenDialogList.h"
#include "platform/ResourceSet.h"
#include "platform/WindowStyles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <strings.h>

using namespace winstyle;

// ---- posting ----

/// What a poster and the queued messages hold of a form: the form itself
/// until its implementation object is destroyed, then null.
struct FormPostBox {
  // Atomic because a poster may read it on another thread while the form's destructor clears it on
  // the GUI thread.
  std::atomic<Formintl *> target{nullptr};
};

namespace {

class FormPostEvent : public QEvent {
public:
  // The type number is registered once, on the first call, and every later call returns the same
  // one. C++ makes the static's initialisation thread-safe, so the first caller may be a posting
  // thread.
  static QEvent::Type Type() {
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
  }
  FormPostEvent(std::shared_ptr<FormPostBox> box, intptr_t first, intptr_t second)
      : QEvent(Type()), box(std::move(box)), first(first), second(second) {}
  // Sharing the box, rather than pointing at the form, lets a queued event outlive its form: the
  // box stays readable and simply holds null by then.
  std::shared_ptr<FormPostBox> box;
  intptr_t first;
  intptr_t second;
};

/// Receives the posted messages on the GUI thread and hands them to the
/// forms that still exist.
class PostDispatcher : public QObject {
public:
  ~PostDispatcher() override;
  bool event(QEvent *e) override {
    if (e->type() != FormPostEvent::Type())
      return QObject::event(e);
    auto *posted = static_cast<FormPostEvent *>(e);
    // The target is read at delivery, not at posting, so a message queued before the form was
    // destroyed is dropped here.
    if (Formintl *target = posted->box->target.load())
      target->deliver(posted->first, posted->second);
    return true;
  }
};

// Does not own the dispatcher: the application object deletes it as its child, and the destructor
// below resets this pointer so that later posts are refused.
std::atomic<PostDispatcher *> gDispatcher{nullptr};

PostDispatcher::~PostDispatcher() { gDispatcher.store(nullptr); }

/// Made on the GUI thread when the first dialog is built; it goes with the
/// application object.
void MakeDispatcher() {
  if (gDispatcher.load() || !QCoreApplication::instance())
    return;
  // A QObject handles its events on the thread that created it, so this object must be made on the
  // GUI thread for deliver() to run there.
  auto *d = new PostDispatcher;
  d->setParent(QCoreApplication::instance());
  gDispatcher.store(d);
}

} // namespace

// True means only that the message was queued. The form can still go before delivery, and then the
// message is lost without notice.
bool FormPoster::post(intptr_t first, intptr_t second) const {
  if (!box_ || !box_->target.load())
    return false;
  PostDispatcher *d = gDispatcher.load();
  if (!d)
    return false;
  // postEvent may be called from any thread and takes ownership of the event, so nothing is
  // deleted here.
  QCoreApplication::postEvent(d, new FormPostEvent(box_, first, second));
  return true;
}

// ---- the dialog's own targets: menu (-1) and scroll bars (-2, -3) ----

class Formintl::MenuTarget : public AppSetItem {
public:
  explicit MenuTarget(Formintl *intl) : intl_(intl) {}
  void setnum(int32_t value, int32_t command) override {
    if (command <= 0)
      return;
    if (QAction *a = intl_->menuaction(command)) {
      // QAction ignores setChecked unless it is checkable, so an item that had no check mark in
      // the resource is made checkable first.
      a->setCheckable(true);
      a->setChecked(value != 0);
    }
  }
  void settext(const char *text, int32_t command) override {
    if (QAction *a = intl_->menuaction(command))
      a->setText(FromText(text)); // keeps the command id and the grayed state
  }
  void enable(bool flag, int32_t command) override {
    if (command <= 0)
      return;
    if (QAction *a = intl_->menuaction(command))
      a->setEnabled(flag);
  }
  // Takes the item out of every menu or bar that shows it. Separators carry id 0, and 0 passes the
  // test below, so clear(0) removes the first separator that menuaction() meets.
  void clear(int32_t command) override {
    if (command < 0)
      return;
    if (QAction *a = intl_->menuaction(command)) {
      const auto owners = a->associatedObjects();
      for (QObject *o : owners)
        if (auto *w = dynamic_cast<QWidget *>(o))
          w->removeAction(a);
      // Deleted late because the call may come from this action's own triggered signal, which is
      // still running then.
      a->deleteLater();
    }
  }

private:
  Formintl *intl_;
};

// Links one of the window's scroll bars to the form. It is also made when the window has no such
// bar; bar_ is then null and setnum() does nothing.
class Formintl::ScrollTarget : public AppSetItem {
public:
  ScrollTarget(Formintl *intl, QScrollBar *bar, int32_t id) : intl_(intl), bar_(bar), id_(id) {
    if (!bar_)
      return;
    QObject::connect(bar_, &QAbstractSlider::actionTriggered, bar_, [this](int action) { triggered(action); });
    QObject::connect(bar_, &QAbstractSlider::sliderReleased, bar_,
                     [this] { intl_->form->newselect(id_, bar_->sliderPosition(), 4); });
  }
  // The lambdas hold a raw this, and the bar outlives this object because the window is deleted
  // late. Without the disconnect a late signal would reach freed memory.
  ~ScrollTarget() override {
    if (bar_)
      QObject::disconnect(bar_, nullptr, bar_, nullptr);
  }
  // The bar clamps the value to its range, which the form's constructor sets to 0 to 100.
  void setnum(int32_t value, int32_t /*sx*/) override {
    if (bar_)
      bar_->setValue(value);
  }

private:
  // Qt emits actionTriggered after moving the slider position but before changing the value. With
  // value 40 and a page step of 10, the position is already 50 on a page-down; it is put back to
  // 40 and the form gets newselect(id, 40, 2). The form then decides on the new value.
  void triggered(int action) {
    int code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = 1; break;
    case QAbstractSlider::SliderSingleStepAdd: code = 0; break;
    case QAbstractSlider::SliderPageStepSub: code = 3; break;
    case QAbstractSlider::SliderPageStepAdd: code = 2; break;
    default: return; // dragging, top, bottom: the release reports the position
    }
    // The form moves the thumb itself (setnum), so the bar stays where it is.
    bar_->setSliderPosition(bar_->value());
    intl_->form->newselect(id_, bar_->value(), code);
  }

  Formintl *intl_;
  QPointer<QScrollBar> bar_;
  int32_t id_;
};

// ---- windows ----

FormSurface::FormSurface(Formintl *intl, int32_t resourceId, QWidget *parent)
    : QWidget(parent), intl(intl), resourceId(resourceId) {}

FormSurface::~FormSurface() = default;

void FormSurface::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // A minimized window leaves before lastSize is touched, so the next normal resize is measured
  // from the size before minimizing.
  if (!intl || window()->isMinimized())
    return;
  QSize now = size();
  // layoutwindow() sends a resize event by hand and Qt may deliver its own later. The second finds
  // the size unchanged and stops here, so controls are not shifted twice.
  if (now == lastSize)
    return;
  // The controls move by the difference: from 300x200 to 340x190 gives dx 40 and dy -10.
  int32_t dx = now.width() - lastSize.width();
  int32_t dy = now.height() - lastSize.height();
  lastSize = now;
  // Anchoring runs control code that could end the form, so intl is used again only while this has
  // not expired. Embedded surfaces anchor their controls but do not report newsize().
  std::weak_ptr<bool> alive = intl->alive();
  intl->anchor(this, dx, dy);
  if (!alive.expired() && this == intl->client())
    intl->form->newsize();
}

void FormSurface::mouseMoveEvent(QMouseEvent *event) {
  // startdrag() grabs the mouse for the client surface, so drag positions arrive here in client
  // coordinates even when the pointer is over a control.
  if (intl && intl->dragging() && this == intl->client()) {
    intl->dragmove(event->position().toPoint());
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void FormSurface::mouseReleaseEvent(QMouseEvent *event) {
  if (intl && intl->dragging() && this == intl->client() && event->button() == Qt::LeftButton) {
    intl->dragend(event->position().toPoint());
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

FormWindow::FormWindow(Formintl *intl, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), intl(intl) {}

void FormWindow::keyPressEvent(QKeyEvent *event) {
  // Dialogs of the open-dialog list get the dialog keyboard handling.
  if (!intl || !theOpenDialogList.contains(intl) || !isEnabled()) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int key = event->key();
  // Enter on the numeric pad carries the keypad modifier; masking it lets both Enter keys count as
  // unmodified.
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
    event->accept();
    intl->enterkey();
  } else if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
    event->accept();
    intl->escapekey();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void FormWindow::closeEvent(QCloseEvent *event) {
  // The close box is the Cancel command; the window itself stays.
  event->ignore();
  // A disabled window, for instance one behind a modal dialog, ignores its close box as well.
  if (intl && isEnabled())
    intl->escapekey();
}

void FormWindow::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The destructor of Formintl clears intl, and the window lives on until its late deletion, so
  // events in between must find null here.
  if (intl)
    intl->layoutwindow();
}

// ---- Formintl ----

namespace {

template <typename T>
std::unique_ptr<FrmItemType> Wrap(Formintl *owner, QWidget *w, const ControlResource &c, const ItemDef *def) {
  return std::make_unique<T>(owner, w, c.id, def, c.style, c.exStyle);
}

/// The class-name table: the wrapper a control gets. Custom controls get
/// the plain one until their wrapper comes.
std::unique_ptr<FrmItemType> MakeWrapper(Formintl *owner, QWidget *w, const ControlResource &c, const ItemDef *def) {
  const char *name = c.className.c_str();
  if (strcasecmp(name, "button") == 0) {
    // Only the type bits choose the wrapper; the other style bits do not matter here. Push
    // buttons, default push buttons and unlisted types share the default case.
    switch (c.style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
      return Wrap<FrmCheckBtnType>(owner, w, c, def);
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return Wrap<FrmRadioBtnType>(owner, w, c, def);
    case BS_GROUPBOX:
      // The resource cannot tell a plain frame from a multi-line group or a scroll section, since
      // all are group boxes. The item definition decides, and without one the control gets the
      // plain wrapper.
      if (def && def->iskind(kMultiLineGroupDef))
        return Wrap<FrmMultiLineGroupType>(owner, w, c, def);
      if (def && (def->iskind(kScrlSectDef) || def->iskind(kScrlSectDef2)))
        return Wrap<FrmScrlSectType>(owner, w, c, def);
      return Wrap<FrmItemType>(owner, w, c, def);
    default:
      return Wrap<FrmPushBtnType>(owner, w, c, def);
    }
  }
  if (strcasecmp(name, "edit") == 0)
    return Wrap<FrmEditType>(owner, w, c, def);
  if (strcasecmp(name, "static") == 0) {
    switch (c.style & SS_TYPEMASK) {
    case SS_BITMAP:
      return Wrap<FrmBmpType>(owner, w, c, def);
    case SS_ICON:
      return Wrap<FrmIconType>(owner, w, c, def);
    case SS_GRAYFRAME:
      return Wrap<FrmFrameType>(owner, w, c, def);
    default:
      return Wrap<FrmItemType>(owner, w, c, def);
    }
  }
  if (strcasecmp(name, "SysDateTimePick32") == 0)
    return Wrap<FrmDateTimeType>(owner, w, c, def);
  if (strcasecmp(name, "SysMonthCal32") == 0)
    return Wrap<FrmCalType>(owner, w, c, def);
  if (strcasecmp(name, "ComboBox") == 0)
    return Wrap<FrmComboType>(owner, w, c, def);
  if (strcasecmp(name, "ListBox") == 0)
    return Wrap<FrmListBoxType>(owner, w, c, def);
  if (strcasecmp(name, "msctls_progress32") == 0)
    return Wrap<FrmProgressType>(owner, w, c, def);
  if (strcasecmp(name, "msctls_updown32") == 0)
    return Wrap<FrmUpDownType>(owner, w, c, def);
  if (strcasecmp(name, "msctls_trackbar32") == 0)
    return Wrap<FrmSliderType>(owner, w, c, def);
  if (strcasecmp(name, "ScrollBar") == 0)
    return Wrap<FrmScrlBarType>(owner, w, c, def);
  if (strcasecmp(name, "SysTreeView32") == 0)
    return Wrap<FrmTreeType>(owner, w, c, def);
  if (strcasecmp(name, "SysListView32") == 0)
    return Wrap<FrmListType>(owner, w, c, def);
  if (strcasecmp(name, "SysTabControl32") == 0)
    return Wrap<FrmTabType>(owner, w, c, def);
  if (strcasecmp(name, "ToolbarWindow32") == 0)
    return Wrap<FrmToolBarType>(owner, w, c, def);
  if (strcasecmp(name, "customprogress") == 0)
    return Wrap<FrmCustomProgressType>(owner, w, c, def);
  if (strcasecmp(name, "formcctrl") == 0)
    return Wrap<FrmCctrlType>(owner, w, c, def);
  return Wrap<FrmItemType>(owner, w, c, def);
}

Qt::WindowFlags TopLevelFlags(uint32_t style) {
  // CustomizeWindowHint switches off Qt's default title bar buttons, so a window shows just the
  // ones whose style bits add them below.
  Qt::WindowFlags f = Qt::Dialog | Qt::CustomizeWindowHint;
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME. Comparing with the whole mask
  // keeps a window that has only a border from getting a title bar.
  if ((style & WS_CAPTION) == WS_CAPTION)
    f |= Qt::WindowTitleHint;
  if (style & WS_SYSMENU)
    f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX)
    f |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX)
    f |= Qt::WindowMaximizeButtonHint;
  return f;
}

// Ids of zero or less and missing pictures are skipped, so the result can be a null icon; the
// caller tests for that and keeps the window's present icon.
QIcon ResourceIcon(int32_t big, int32_t small) {
  QIcon icon;
  for (int32_t id : {big, small})
    if (id > 0) {
      QPixmap p = ResourcePixmap(id, ImageResource::kIcon);
      if (!p.isNull())
        icon.addPixmap(p);
    }
  return icon;
}

} // namespace

Formintl::Formintl(Form *form, int32_t resourceId, const DialogResource *dialog, const ItemDef *const *defs,
                   Formintl *parent, bool owned, bool minimized)
    : form(form), resourceId(resourceId), parent(parent) {
  // A list holding just the null entry stands in for a null defs, so look-ups always have a list
  // to walk.
  static const ItemDef *const kNoDefs[] = {nullptr};
  this->defs = defs ? defs : kNoDefs;
  box_ = std::make_shared<FormPostBox>();
  if (!dialog) {
    std::fprintf(stderr, "forms: no dialog resource %d\n", resourceId);
    // Without a resource the object exists but has no window, and its box stays null, so posts are
    // refused. Methods that use window_ or client_ therefore test it for null.
    running = 0;
    return;
  }
  box_->target.store(this);
  MakeDispatcher();
  // The dialog's layout is measured in units of the font it draws with.
  const QFont font = DialogFont(*dialog);
  units = DialogUnitsOf(font);

  // The window: a child widget inside the parent's client area for a
  // child-style dialog, else a top-level window, owned by the parent's
  // window when asked.
  QWidget *parentWindow = parent ? parent->window() : nullptr;
  // A child-style dialog whose parent has no client area falls through to the top-level branch.
  const bool childStyle = (dialog->style & WS_CHILD) && parent && parent->client();
  if (childStyle) {
    window_ = new FormWindow(this, parent->client(), Qt::Widget);
  } else {
    window_ = new FormWindow(this, nullptr, TopLevelFlags(dialog->style));
    if (owned && parentWindow) {
      owner = parentWindow->window();
      // winId() forces the native windows into being. Before that windowHandle() can be null and
      // the transient parent, which keeps the dialog above its owner, could not be set.
      window_->winId();
      owner->winId();
      if (window_->windowHandle() && owner->windowHandle())
        window_->windowHandle()->setTransientParent(owner->windowHandle());
    }
  }
  // The window's lifetime belongs to this object, which deletes it in its destructor, and not to
  // the closing of the window.
  window_->setAttribute(Qt::WA_DeleteOnClose, false);
  window_->setWindowTitle(FromText(dialog->caption.c_str()));
  window_->setFont(font);
  if (dialog->style & WS_DISABLED)
    window_->setEnabled(false);

  if (dialog->menuId)
    if (const MenuResource *menu = theOpenDialogList.instance().FindMenu(dialog->menuId))
      buildmenu(*menu);
  if (dialog->style & WS_VSCROLL) {
    window_->vscroll = new QScrollBar(Qt::Vertical, window_);
    window_->vscroll->setRange(0, 100);
  }
  if (dialog->style & WS_HSCROLL) {
    window_->hscroll = new QScrollBar(Qt::Horizontal, window_);
    window_->hscroll->setRange(0, 100);
  }
  vscroll_ = std::make_unique<ScrollTarget>(this, window_->vscroll, -2);
  hscroll_ = std::make_unique<ScrollTarget>(this, window_->hscroll, -3);

  client_ = new FormSurface(this, resourceId, window_);
  const QSize clientSize(units.x(dialog->cx), units.y(dialog->cy));
  // Set before the resize and before controls exist, so the first layout yields a difference of
  // zero and leaves the controls where the resource put them.
  client_->lastSize = clientSize;
  client_->resize(clientSize);

  // The dialog's own item definition: its icons and its anchor.
  if (const ItemDef *def = FindItemDef(this->defs, resourceId)) {
    if (def->iskind(kFormItemDef)) {
      // The cast relies on the iskind() test above; a definition of another kind under the same id
      // supplies neither icon nor anchor.
      auto *f = static_cast<const FormItemDef *>(def);
      QIcon icon = ResourceIcon(f->bigIcon, f->smallIcon);
      if (!icon.isNull())
        window_->setWindowIcon(icon);
      anchorFlags = def->anchor();
    }
  }

  buildcontrols(client_, *dialog);

  // Outer size: the client area plus the menu bar and the scroll bars.
  int extent = window_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  QSize outer = clientSize;
  if (menuBar_)
    outer.rheight() += menuBar_->sizeHint().height();
  if (window_->vscroll)
    outer.rwidth() += extent;
  if (window_->hscroll)
    outer.rheight() += extent;
  window_->resize(outer);
  layoutwindow();
  // The built size is also the smallest one. Without a sizing frame the maximum is set to the same
  // value, and resize() later recognises such a dialog by minimum equal to maximum.
  minimumSize = outer;
  window_->setMinimumSize(outer);
  if (!(dialog->style & WS_THICKFRAME) && !childStyle)
    window_->setMaximumSize(outer);

  // Placement: centred, or the dialog's position in the owner's client
  // coordinates (in the parent's for a child dialog, else on the screen).
  QPoint at(units.x(dialog->x), units.y(dialog->y));
  if (!childStyle) {
    QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                   : QRect(0, 0, 800, 600);
    if (dialog->style & DS_CENTER) {
      QRect over = owner ? owner->frameGeometry() : area;
      // Half the outer size is taken from the centre: on a 1920x1080 area at the origin the centre
      // is (959, 539), so a 400x300 window goes to (759, 389).
      at = over.center() - QPoint(outer.width() / 2, outer.height() / 2);
    } else if (owner) {
      at += owner->mapToGlobal(QPoint(0, 0));
    }
  }
  window_->move(at);

  if (minimized)
    window_->showMinimized();
  else if (dialog->style & WS_VISIBLE)
    window_->show();

  theOpenDialogList.created(this);
  // The dialog runs its own timer unless the list of open dialogs has manual ticks switched on.
  settimer(!theOpenDialogList.manualticks());
  theOpenDialogList.add(this);
}

// Outside access is cut first: queued posts, other dialogs' parent pointers, the timer and the
// drag. Then wrappers are destroyed while their widgets still exist, because the window and
// everything in it is deleted only later by the event loop.
Formintl::~Formintl() {
  *alive_ = false;
  box_->target.store(nullptr);
  theOpenDialogList.destroyed(this);
  // Dialogs that outlive their parent would otherwise keep a dangling pointer to it.
  for (Formintl *other : theOpenDialogList.windows())
    if (other->parent == this)
      other->parent = nullptr;
  settimer(false);
  dragTarget_ = nullptr;
  if (dragImage_)
    dragImage_->deleteLater();
  if (dragActive_ && client_)
    client_->releaseMouse();
  menuTarget_.reset();
  vscroll_.reset();
  hscroll_.reset();
  for (FormSurface *s : embedded_) {
    // The surface remains as a widget until its parent goes, so its wrappers are dropped now and
    // its events are cut off through intl.
    s->items.clear();
    s->intl = nullptr;
  }
  if (client_) {
    client_->items.clear();
    client_->intl = nullptr;
  }
  if (window_) {
    window_->intl = nullptr;
    window_->hide();
    // The window may be on the stack of the event that led here.
    window_->deleteLater();
  }
}

// Safe to call repeatedly: starting a running timer restarts its 50 ms interval, and stopping
// without a timer does nothing. A form without a window never gets one.
void Formintl::settimer(bool run) {
  if (run && window_) {
    if (!timer_) {
      timer_ = std::make_unique<QTimer>();
      timer_->setInterval(50);
      QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { tick(); });
    }
    timer_->start();
  } else if (timer_) {
    timer_->stop();
    QObject::disconnect(timer_.get(), nullptr, timer_.get(), nullptr);
    // Stopping may happen inside this timer's own timeout, when a tick ends the form, so the
    // object is deleted late. Releasing it also makes the next start build a new timer.
    timer_.release()->deleteLater();
  }
}

QWidget *Formintl::window() const { return window_; }

void Formintl::buildmenu(const MenuResource &menu) {
  menuBar_ = new QMenuBar(window_);
  // The bar must stay inside the window, because layoutwindow() places it and takes its height off
  // the client area.
  menuBar_->setNativeMenuBar(false);
  std::function<void(QWidget *, const std::vector<MenuItemResource> &)> fill =
      [&](QWidget *into, const std::vector<MenuItemResource> &items) {
        for (const MenuItemResource &item : items) {
          if (item.flags & MenuItemResource::kPopup) {
            auto *sub = new QMenu(FromText(item.text.c_str()), into);
            fill(sub, item.items);
            // A popup's entry gets no command id of its own, so only the items inside it can be
            // found by menuaction(); its grayed flags apply to the entry.
            into->addAction(sub->menuAction());
            sub->menuAction()->setEnabled(!(item.flags & (MenuItemResource::kGrayed | MenuItemResource::kInactive)));
            continue;
          }
          auto *action = new QAction(into);
          if (item.flags & MenuItemResource::kSeparator) {
            action->setSeparator(true);
            action->setData(0);
          } else {
            action->setText(FromText(item.text.c_str()));
            action->setData(item.id);
            action->setEnabled(!(item.flags & (MenuItemResource::kGrayed | MenuItemResource::kInactive)));
            if (item.flags & MenuItemResource::kChecked) {
              action->setCheckable(true);
              action->setChecked(true);
            }
            const int32_t command = item.id;
            // Qt has already flipped a checkable item when triggered arrives, so flipping it again
            // restores the state the form last set: checked, unchecked by Qt, then checked here.
            QObject::connect(action, &QAction::triggered, action, [this, command] {
              // A checkable item is checked only by the form (setnum on -1).
              if (QAction *a = menuaction(command); a && a->isCheckable())
                a->setChecked(!a->isChecked());
              this->command(command, 0, nullptr);
            });
          }
          into->addAction(action);
        }
      };
  fill(menuBar_, menu.items);
  menuTarget_ = std::make_unique<MenuTarget>(this);
}

// Searches depth first and returns the first match, so with duplicate ids the earlier item wins.
// Null means no menu or no such command.
QAction *Formintl::menuaction(int32_t command) const {
  if (!menuBar_)
    return nullptr;
  std::function<QAction *(const QList<QAction *> &)> search = [&](const QList<QAction *> &actions) -> QAction * {
    for (QAction *a : actions) {
      if (QMenu *sub = QMenu::menuInAction(a)) {
        if (QAction *found = search(sub->actions()))
          return found;
        continue;
      }
      // An action without data would convert to 0 and pass for a separator, hence the validity
      // test.
      if (a->data().isValid() && a->data().toInt() == command)
        return a;
    }
    return nullptr;
  };
  return search(menuBar_->actions());
}

// Works in passes: all widgets, then their wrappers, then the groups and sections that take over
// other controls. The later passes need the finished item list, whose order is that of the
// resource and decides which duplicate id is found first.
void Formintl::buildcontrols(FormSurface *surface, const DialogResource &dialog) {
  QButtonGroup *radios = nullptr;
  std::vector<std::pair<QWidget *, const ControlResource *>> made;
  for (const ControlResource &c : dialog.controls) {
    QWidget *w = CreateControlWidget(c, surface, units);
    // An up-down control pairs with the widget made just before it, so the resource order matters.
    // As the first control it gets no buddy.
    if (auto *upDown = dynamic_cast<UpDownControl *>(w))
      AttachBuddy(upDown, made.empty() ? nullptr : made.back().first, c.style);
    made.emplace_back(w, &c);
    // Automatic radio buttons are exclusive within their group, which a
    // WS_GROUP control (or any other kind of control) starts.
    auto *radio = dynamic_cast<QRadioButton *>(w);
    bool autoRadio = radio && (c.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
    if (!autoRadio || (c.style & WS_GROUP))
      radios = nullptr;
    if (autoRadio) {
      // For auto radios A (WS_GROUP), B, C (WS_GROUP), D the groups become A-B and C-D. A label
      // between A and B would put B in a group of its own.
      if (!radios)
        radios = new QButtonGroup(surface);
      radios->addButton(radio);
    }
  }
  for (auto &[w, c] : made)
    surface->items.push_back(MakeWrapper(this, w, *c, FindItemDef(defs, c->id)));
  // Multi-line groups take the edits and the scroll bar inside them.
  for (auto &item : surface->items)
    if (auto *group = dynamic_cast<FrmMultiLineGroupType *>(item.get()))
      for (auto &other : surface->items)
        if (!group->adopt(other->window))
          break;
  // Scroll sections take the controls inside them as templates and add their lines.
  std::vector<FrmScrlSectType *> sections;
  // Sections are collected before any is built, because build() may append to the surface's items
  // and so invalidate a loop running over them.
  for (auto &item : surface->items)
    if (auto *section = dynamic_cast<FrmScrlSectType *>(item.get()))
      sections.push_back(section);
  for (FrmScrlSectType *section : sections)
    section->build(made);
}

std::unique_ptr<FrmItemType> Formintl::wrap(QWidget *w, const ControlResource &control) {
  // Only the low 16 bits select the definition, while the wrapper keeps the full id: control
  // 0x30065 uses the definition of 101 (0x65).
  return MakeWrapper(this, w, control, FindItemDef(defs, control.id & 0xFFFF));
}

// Builds another dialog's controls on a surface that still belongs to this form, so their commands
// come here and they use this form's definitions. Returns null for an unknown dialog or when this
// form has no window.
FormSurface *Formintl::embed(int32_t dialogId, QWidget *parentWidget, const QRect &rect) {
  const DialogResource *dialog = theOpenDialogList.instance().FindDialog(dialogId);
  if (!dialog || !window_)
    return nullptr;
  auto *surface = new FormSurface(this, dialogId, parentWidget);
  surface->embedded = true;
  surface->setGeometry(rect);
  // The given rectangle is the starting size, so fitting the area into it does not shift the
  // controls; only later changes do.
  surface->lastSize = rect.size();
  buildcontrols(surface, *dialog);
  surface->show();
  // The destructor goes through this list to drop the wrappers and detach the surface.
  embedded_.push_back(surface);
  return surface;
}

// The client area gets what the menu and scroll bars leave. A 420x330 window with a 20-pixel menu
// and both bars 16 wide gives a client of 404x294 at (0, 20).
void Formintl::layoutwindow() {
  if (!window_ || !client_)
    return;
  int top = 0;
  int width = window_->width();
  int height = window_->height();
  if (menuBar_) {
    int h = menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, width, h);
    top = h;
  }
  int extent = window_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  int right = window_->vscroll ? extent : 0;
  int bottom = window_->hscroll ? extent : 0;
  if (window_->vscroll)
    window_->vscroll->setGeometry(width - extent, top, extent, height - top - bottom);
  if (window_->hscroll)
    window_->hscroll->setGeometry(0, height - extent, width - right, extent);
  client_->setGeometry(0, top, std::max(0, width - right), std::max(0, height - top - bottom));
  // Hidden widgets get their resize events late; anchoring must not wait.
  QResizeEvent event(client_->size(), client_->lastSize);
  QCoreApplication::sendEvent(client_, &event);
}

void Formintl::anchor(FormSurface *surface, int32_t dx, int32_t dy) {
  surface->setUpdatesEnabled(false);
  // By index: a control may add controls (a scroll section's new lines).
  for (size_t i = 0; i < surface->items.size(); ++i)
    surface->items[i]->anchorresize(dx, dy);
  // Dialogs inside this area follow with their own anchor flags.
  for (QObject *child : surface->children()) {
    // An embedded surface belongs to this form and so moves by this form's anchor flags, while a
    // child dialog window uses those of its own form. Surfaces marked placedbyowner are left
    // alone.
    if (auto *inner = dynamic_cast<FormSurface *>(child); inner && inner->embedded && !inner->placedbyowner) {
      QRect r = inner->geometry();
      if (ApplyAnchor(r, anchorFlags, dx, dy)) {
        inner->setGeometry(r);
        QResizeEvent event(inner->size(), inner->lastSize);
        QCoreApplication::sendEvent(inner, &event);
      }
    } else if (auto *w = dynamic_cast<FormWindow *>(child); w && w->intl) {
      QRect r = w->geometry();
      if (ApplyAnchor(r, w->intl->anchorFlags, dx, dy))
        w->setGeometry(r);
    }
  }
  surface->setUpdatesEnabled(true);
}

// ---- the dialog's own operations ----

void Formintl::setnum(int32_t value, int32_t /*sx*/) {
  if (!window_)
    return;
  // The value is an icon resource id; one that yields no picture leaves the current icon in place.
  QPixmap p = ResourcePixmap(value, ImageResource::kIcon);
  if (!p.isNull())
    window_->setWindowIcon(QIcon(p));
}

void Formintl::settext(const char *text, int32_t /*sx*/) {
  if (window_)
    window_->setWindowTitle(FromText(text));
}

void Formintl::resize(int32_t width, int32_t height) {
  if (!window_)
    return;
  // A dialog without a sizing frame takes whatever size the program gives
  // it, and the user still cannot change it.
  if (window_->isWindow() && window_->minimumSize() == window_->maximumSize()) {
    // setFixedSize replaces both limits, so this kind of dialog can also become smaller than it
    // was built.
    window_->setFixedSize(width, height);
    layoutwindow();
    return;
  }
  // Qt would cut the request at the maximum, so that is raised first. The minimum stays: a sizable
  // dialog built at 500x300 and asked for 400x200 remains 500x300.
  if (window_->maximumWidth() < width || window_->maximumHeight() < height)
    window_->setMaximumSize(std::max(width, window_->maximumWidth()), std::max(height, window_->maximumHeight()));
  window_->resize(width, height);
  layoutwindow();
}

// Includes the window frame, whereas resize() takes the size without it, so the two figures can
// differ for a top-level dialog.
int32_t Formintl::width() { return window_ ? window_->frameGeometry().width() : 0; }
int32_t Formintl::height() { return window_ ? window_->frameGeometry().height() : 0; }
int32_t Formintl::left(int32_t) {
  if (!window_)
    return 0;
  // Both cases give screen coordinates: the frame's corner for a top-level window, the widget's
  // own corner for a child dialog.
  return window_->isWindow() ? window_->frameGeometry().left() : window_->mapToGlobal(QPoint(0, 0)).x();
}
int32_t Formintl::top(int32_t) {
  if (!window_)
    return 0;
  return window_->isWindow() ? window_->frameGeometry().top() : window_->mapToGlobal(QPoint(0, 0)).y();
}

// ---- look-up ----

namespace {
// Visits each item and then the areas it hosts before going to the next item, so a control inside
// an earlier tab or section beats a later sibling with the same id. The depth limit ends the
// recursion should areas nest too deeply.
FrmItemType *SearchSurface(FormSurface *surface, int32_t id, int depth) {
  if (!surface || depth > 8)
    return nullptr;
  FrmItemType *shadowed = nullptr;
  for (auto &item : surface->items) {
    if (item->id == id && item->id >= 1) {
      if (!item->shadowed)
        return item.get();
      // A shadowed control is only remembered, and is returned when the rest of the search finds
      // nothing.
      if (!shadowed)
        shadowed = item.get();
    }
    std::vector<FormSurface *> hosted;
    if (item->children(hosted))
      for (FormSurface *inner : hosted)
        if (FrmItemType *found = SearchSurface(inner, id, depth + 1))
          return found;
  }
  return shadowed;
}
} // namespace

// Maps an id to whatever can be set by it: 0 or the dialog's own id is the form, -1 to -3 are menu
// and scroll bars, the rest are controls. The dialog's id is tested first, so a control sharing it
// is reachable only through item().
AppSetItem *Formintl::find(int32_t id) {
  if (!window_)
    return nullptr;
  if (id == resourceId || id == 0)
    return this;
  if (id == -3)
    return hscroll_.get();
  if (id == -2)
    return vscroll_.get();
  if (id == -1)
    return menuTarget_.get();
  return SearchSurface(client_, id, 0);
}

FrmItemType *Formintl::item(int32_t id) {
  if (!window_ || id < 1)
    return nullptr;
  return SearchSurface(client_, id, 0);
}

// Climbs from any widget to the control that contains it, so an inner part, such as the text field
// of an editable combo box, resolves to its control's wrapper. Null input gives null.
FrmItemType *Formintl::wrapperof(QWidget *widget) {
  for (QWidget *w = widget; w; w = w->parentWidget()) {
    if (dynamic_cast<FormWindow *>(w))
      return nullptr; // the search stops at a dialog window
    if (auto *surface = dynamic_cast<FormSurface *>(w)) {
      (void)surface;
      continue;
    }
    auto *owner = dynamic_cast<FormSurface *>(w->parentWidget());
    // Only a direct child of one of this form's surfaces can be a control. Anything else is an
    // inner part, or sits in a hosted area, and the climb goes on.
    if (!owner || owner->intl != this)
      continue;
    for (auto &item : owner->items)
      if (item->window == w)
        return item.get();
  }
  return nullptr;
}

// ---- the dialog procedure ----

void Formintl::command(int32_t id, int32_t code, FrmItemType *sender) {
  // Enter and Escape also arrive without a sender when the dialog has no control with the id, and
  // then follow the same path as a menu command.
  if (!sender) {
    // From the menu: dropped when the dialog has none.
    if (!menuBar_ || !flushfocus())
      return;
    form->Action(id);
    return;
  }
  // Ids 1 and 2, the usual OK and Cancel, are recognised by their low 16 bits; other commands pass
  // their full id on to the sender.
  const int32_t low = id & 0xFFFF;
  if (low == 1) {
    // OK goes to the control that has the focus, when there is one.
    FrmItemType *target = sender;
    if (QWidget *focus = QApplication::focusWidget()) {
      target = wrapperof(focus);
      // Focus outside this form's controls means the OK is dropped, not sent to the button.
      if (!target)
        return;
    }
    target->notify(code, 1);
    return;
  }
  if (low == 2) {
    // Cancel lets the focused control finish its focus-out work first. If that destroyed the form,
    // form must not be touched any more.
    if (!flushfocus())
      return;
    form->Action(2);
    return;
  }
  sender->notify(code, id);
}

// Picks the button in this order: the focused push button, the first one styled as default, then
// id 1. A default button with id 7 thus produces command(7, kBnClicked, its wrapper), while id 1
// is redirected by command() to the focused control.
void Formintl::enterkey() {
  FrmItemType *focused = wrapperof(QApplication::focusWidget());
  FrmItemType *sender = nullptr;
  int32_t id = 1;
  if (focused && dynamic_cast<FrmPushBtnType *>(focused)) {
    sender = focused; // a focused push button is the default one
    id = focused->id;
  } else {
    for (auto &item : client_->items)
      if (dynamic_cast<FrmPushBtnType *>(item.get()) && (item->style() & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        id = item->id;
        break;
      }
    for (auto &item : client_->items)
      if (item->id == id) {
        sender = item.get();
        break;
      }
  }
  // A disabled button swallows the key; no other button is tried.
  if (sender && sender->window && !sender->window->isEnabled())
    return;
  command(id, kBnClicked, sender);
}

// Also serves the close box, so a disabled Cancel control blocks both Escape and closing.
void Formintl::escapekey() {
  FrmItemType *cancel = nullptr;
  for (auto &item : client_->items)
    if (item->id == 2) {
      cancel = item.get();
      break;
    }
  if (cancel && cancel->window && !cancel->window->isEnabled())
    return;
  command(2, kBnClicked, cancel);
}

// Makes the focused control run its focus-out handling by taking the focus away and giving it
// back. False means the form was destroyed meanwhile, and the caller must return without touching
// a member.
bool Formintl::flushfocus() {
  std::weak_ptr<bool> alive = alive_;
  QWidget *focus = QApplication::focusWidget();
  if (!focus || !window_ || !window_->isAncestorOf(focus))
    return true;
  QPointer<QWidget> kept = focus;
  focus->clearFocus();
  if (alive.expired())
    return false;
  // The handler may have deleted the widget itself while the form survived; the QPointer is null
  // then and the focus is not restored.
  if (kept)
    kept->setFocus(Qt::OtherFocusReason);
  return !alive.expired();
}

// Unlike flushfocus(), this leaves the focus where it is and asks the wrapper directly. With no
// focused control in this form there is nothing to commit and the answer is true.
bool Formintl::commitfocus() {
  FrmItemType *focused = wrapperof(QApplication::focusWidget());
  return !focused || focused->commit();
}

void Formintl::tick() { form->timer(); }

void Formintl::deliver(intptr_t first, intptr_t second) { form->usermsg(first, second); }

void Formintl::refresh() {
  if (!client_)
    return;
  std::weak_ptr<bool> alive = alive_;
  // Indexing rereads the size each round, so items added by a refresh are included, and client_ is
  // not touched again once the form is gone.
  for (size_t i = 0; i < client_->items.size(); ++i) {
    client_->items[i]->refresh();
    if (alive.expired())
      return;
  }
  // After the refresh the form is told again which control has the focus. The return follows at
  // once because that callback may change the items or end the form.
  if (QWidget *focus = QApplication::focusWidget())
    for (auto &item : client_->items)
      if (item->window == focus) {
        form->newfocus(item->id, 1);
        return;
      }
}

// ---- dragging inside the dialog ----

void Formintl::startdrag(int32_t x, int32_t y, int32_t data0, int32_t data1, const QPixmap &image,
                         const QPoint &hotSpot) {
  if (!client_)
    return;
  dragData_[0] = data0;
  dragData_[1] = data1;
  dragTarget_ = nullptr;
  dragActive_ = true;
  dragHotSpot_ = hotSpot;
  // The grab sends all mouse moves and the release to the client surface, which passes them to
  // dragmove() and dragend().
  client_->grabMouse(Qt::ArrowCursor);
  if (!image.isNull()) {
    // The label has no parent, so dragend() or the destructor must delete it. It ignores the mouse
    // so that it does not get in the way under the pointer.
    auto *label = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setPixmap(image);
    label->resize(image.size());
    // The hot spot is the point of the picture that stays under the pointer: with the pointer at
    // (100, 80) and a hot spot of (8, 8) the picture's corner is at client point (92, 72).
    label->move(client_->mapToGlobal(QPoint(x, y) - hotSpot));
    label->show();
    dragImage_ = label;
  }
}

FrmItemType *Formintl::dropcontrol(const QPoint &p) {
  // The control under the point, passing over hidden, disabled and
  // see-through windows; the dialog itself counts as none.
  QWidget *w = client_ ? client_->childAt(p) : nullptr;
  for (; w && w != client_; w = w->parentWidget()) {
    if (!w->isVisible() || !w->isEnabled())
      continue;
    if (FrmItemType *item = wrapperof(w))
      return item;
  }
  return nullptr;
}

// Keeps dragTarget_ as the control that accepted the drag and is still owed a dragleave(). The old
// control is told before the new one is asked, and every callback is followed by an alive check
// before members are used.
void Formintl::dragmove(const QPoint &p) {
  std::weak_ptr<bool> alive = alive_;
  FrmItemType *under = dropcontrol(p);
  if (dragTarget_ && dragTarget_ != under) {
    dragTarget_->dragleave();
    if (alive.expired())
      return;
    dragTarget_ = nullptr;
  }
  if (under && under->dragover(p.x(), p.y(), dragData_) && !alive.expired())
    dragTarget_ = under;
  if (!alive.expired() && dragImage_ && client_)
    dragImage_->move(client_->mapToGlobal(p - dragHotSpot_));
}

void Formintl::dragend(const QPoint &p) {
  if (dragImage_)
    dragImage_->deleteLater();
  // The grab ends and the drag state is reset before any callback, so a drop handler that opens a
  // dialog finds the mouse free.
  if (client_)
    client_->releaseMouse();
  dragActive_ = false;
  std::weak_ptr<bool> alive = alive_;
  FrmItemType *under = dropcontrol(p);
  FrmItemType *previous = dragTarget_;
  dragTarget_ = nullptr;
  // The control under the release point gets drop() instead of dragleave(), so each drag ends for
  // it with a single call.
  if (previous && previous != under) {
    previous->dragleave();
    if (alive.expired())
      return;
  }
  if (under)
    under->drop(p.x(), p.y(), dragData_);
}

// The poster shares the box and may outlive the form; its post() then returns false.
FormPoster Formintl::poster() const { return FormPoster(box_); }
