/*
 * Runs a tab bar together with the page area below it, where at most one embedded page is meant to
 * show at a time. User clicks come in through selected, keys through keydown and program calls
 * through select; each ends in changepage, which swaps the pages and tells the form with
 * newselect. Since Qt signals every change of the current tab, code that changes tabs itself sets
 * quiet_ first and calls changepage on its own. enabled_ holds one flag per tab and has to grow
 * and shrink with the bar.
 */
#include "forms/FrmTabType.h"

#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"
#include "platform/WindowStyles.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QTabBar>

namespace {
/// Pages a tab control's definition may name.
constexpr int32_t kMaxTabPages = 25;
/// Gap between the page area and the control's frame.
constexpr int kPageMargin = 2;
} // namespace

FrmTabType::FrmTabType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                       uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  QTabBar *t = tabs();
  if (!t)
    return;
  t->setExpanding(false);
  if (!(style & winstyle::TCS_FOCUSNEVER))
    t->setFocusPolicy(Qt::StrongFocus);
  t->setUsesScrollButtons(true);
  const ItemDef *tabDef = def && def->iskind(kTabItemDef) ? def : finddef(kTabItemDef);
  auto *d = static_cast<const TabItemDef *>(tabDef);
  quiet_ = true;
  // Splitting an empty text still yields one empty part, which would add a blank tab.
  if (d && *d->captions)
    for (const QString &caption : FromText(d->captions).split('\t')) {
      t->addTab(caption);
      enabled_.push_back(true);
    }
  quiet_ = false;
  // The page area under the tabs, framed.
  QWidget *surface = window->parentWidget();
  frame_ = new QFrame(surface);
  frame_->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  frame_->show();
  layout();
  // Bar, pages and frame share one parent, so their order is set by hand: the frame lowest, the
  // pages over it, the bar on top.
  frame_->stackUnder(window);
  if (d && d->pages)
    for (int32_t i = 0; i < kMaxTabPages && d->pages[i]; ++i) {
      FormSurface *page = owner->embed(d->pages[i], surface, pageArea_);
      if (!page)
        continue;
      page->placedbyowner = true;
      page->stackUnder(window);
      frame_->stackUnder(page);
      // pages_ is still empty only for the first page, so that one starts visible and the rest
      // hidden.
      page->setVisible(pages_.empty());
      pages_.emplace_back(page);
    }
  // Connected last, so the tabs added above raise no newselect.
  QObject::connect(t, &QTabBar::currentChanged, context(), [this](int index) { selected(index); });
}

QTabBar *FrmTabType::tabs() const { return qobject_cast<QTabBar *>(window.data()); }

bool FrmTabType::tabenabled(int32_t tab) const {
  return tab >= 0 && tab < static_cast<int32_t>(enabled_.size()) && enabled_[tab];
}

int32_t FrmTabType::firstenabled() const {
  for (size_t i = 0; i < enabled_.size(); ++i)
    if (enabled_[i])
      return static_cast<int32_t>(i);
  return -1;
}

void FrmTabType::layout() {
  QTabBar *t = tabs();
  if (!t)
    return;
  // The bar never exceeds the box. In a box 200 high with a bar of 24, 176 remain for the frame
  // and 172 for the pages after the margin on both sides.
  const int bar = std::min(rect.height(), t->sizeHint().height());
  t->setGeometry(rect.x(), rect.y(), rect.width(), bar);
  QRect below(rect.x(), rect.y() + bar, rect.width(), std::max(0, rect.height() - bar));
  if (frame_)
    frame_->setGeometry(below);
  pageArea_ = below.adjusted(kPageMargin, kPageMargin, -kPageMargin, -kPageMargin);
  for (auto &page : pages_)
    if (page) {
      page->setGeometry(pageArea_);
      // Hidden pages anchor their controls at once too.
      QResizeEvent event(page->size(), page->lastSize);
      QCoreApplication::sendEvent(page, &event);
    }
}

bool FrmTabType::anchorresize(int32_t dx, int32_t dy) {
  QRect r = rect;
  if (ApplyAnchor(r, anchorFlags, dx, dy)) {
    // layout() works from rect, so the new box is stored first.
    rect = r;
    layout();
  }
  return true;
}

bool FrmTabType::children(std::vector<FormSurface *> &hosted) {
  for (auto &page : pages_)
    if (page)
      hosted.push_back(page);
  return !pages_.empty();
}

void FrmTabType::selected(int index) {
  QTabBar *t = tabs();
  // Qt signals index -1 when no tab is left, which names no page.
  if (quiet_ || index < 0 || !t)
    return;
  if (!tabenabled(index)) {
    // Refused: back to the tab of the shown page.
    quiet_ = true;
    t->setCurrentIndex(pages_.empty() ? 0 : pageIndex_);
    quiet_ = false;
    return;
  }
  changepage(index);
}

void FrmTabType::changepage(int32_t n) {
  // A changed edit reports its value before the page goes.
  if (!owner->flushfocus())
    return;
  if (!pages_.empty() && n != pageIndex_ && n < static_cast<int32_t>(pages_.size())) {
    if (pageIndex_ < static_cast<int32_t>(pages_.size()) && pages_[pageIndex_])
      pages_[pageIndex_]->hide();
    if (pages_[n])
      pages_[n]->show();
    pageIndex_ = n;
  }
  // Sent even if no page was swapped, as for a tab without one. The 1 marks a tab selected, and
  // clear() sends 0 for the tab going away.
  owner->form->newselect(id, n, 1);
}

bool FrmTabType::keydown(int32_t key) {
  QTabBar *t = tabs();
  if (!t || (key != Qt::Key_Left && key != Qt::Key_Right))
    return FrmItemType::keydown(key);
  const int32_t count = t->count();
  // Adding count - 1 modulo count steps one back without going negative: with 4 tabs, 0 becomes 3.
  // Disabled tabs are skipped, and after a full round the search is back at the current tab, so
  // nothing changes.
  const int32_t step = key == Qt::Key_Right ? 1 : count - 1;
  int32_t at = t->currentIndex();
  for (int32_t i = 0; i < count; ++i) {
    at = (at + step) % count;
    if (tabenabled(at))
      break;
  }
  if (count > 0 && tabenabled(at) && at != t->currentIndex()) {
    quiet_ = true;
    t->setCurrentIndex(at);
    quiet_ = false;
    changepage(at);
  }
  return true;
}

void FrmTabType::select(int32_t sx) {
  QTabBar *t = tabs();
  if (!t)
    return;
  if (sx == kIndexLast)
    sx = t->count() - 1;
  if (sx < 0 || sx >= t->count() || sx == t->currentIndex())
    return;
  quiet_ = true;
  t->setCurrentIndex(sx);
  quiet_ = false;
  changepage(sx);
}

void FrmTabType::settext(const char *text, int32_t sx) {
  QTabBar *t = tabs();
  if (!t)
    return;
  const QString caption = FromText(text);
  const int32_t count = t->count();
  if (sx == kIndexLast)
    sx = count > 0 ? count - 1 : 0;
  if (sx == kIndexAppend || sx == count) {
    quiet_ = true;
    t->addTab(caption);
    enabled_.push_back(true);
    quiet_ = false;
    // Another caption can change the bar's size hint, and with it the page area.
    layout();
  } else if (sx >= 0 && sx < count) {
    t->setTabText(sx, caption);
  }
}

void FrmTabType::enable(bool flag, int32_t sx) {
  QTabBar *t = tabs();
  if (!t)
    return;
  if (sx == kIndexLast)
    sx = t->count() - 1;
  if (sx < 0 || sx >= t->count())
    return;
  enabled_[sx] = flag;
  quiet_ = true;
  // Qt may move off a tab as it is disabled. The old index is put back so that select() below
  // still sees a change and swaps the page through changepage.
  const int old = t->currentIndex();
  t->setTabEnabled(sx, flag);
  if (t->currentIndex() != old)
    t->setCurrentIndex(old);
  quiet_ = false;
  if (!flag && sx == pageIndex_) {
    int32_t first = firstenabled();
    if (first >= 0)
      select(first);
  }
  t->update();
}

void FrmTabType::clear(int32_t sx) {
  QTabBar *t = tabs();
  if (!t)
    return;
  // newselect runs the form's code, which may destroy the owner and this object with it. After the
  // call no member may be touched until alive has been checked.
  std::weak_ptr<bool> alive = owner->alive();
  if (sx < 0) {
    if (t->count() > 0)
      owner->form->newselect(id, t->currentIndex(), 0);
    if (alive.expired())
      return;
    quiet_ = true;
    while (t->count() > 0)
      t->removeTab(t->count() - 1);
    quiet_ = false;
    enabled_.clear();
    return;
  }
  if (sx >= t->count())
    return;
  if (sx == t->currentIndex()) {
    owner->form->newselect(id, sx, 0);
    // The form may also have removed tabs during the call, so the index is checked again.
    if (alive.expired() || sx >= t->count())
      return;
  }
  quiet_ = true;
  t->removeTab(sx);
  quiet_ = false;
  enabled_.erase(enabled_.begin() + sx);
}
