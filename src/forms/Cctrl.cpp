/*
 * Gives a drawn control its default behaviour, its cursor and its way of reporting events, and
 * picks which control a window gets. CreateCctrl walks one program-wide table, filled beforehand
 * by RegisterCctrlFactory, and falls back to a plain Cctrl. Events travel from the control through
 * its owner, the wrapper, to the form; until owner is set they answer 0. Cursor changes are kept
 * in the control and then shown on its window.
 */
#include "forms/Cctrl.h"

#include "forms/CctrlWidget.h"
#include "forms/ControlWidgets.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/FrmCctrlType.h"
#include "platform/ResourceSet.h"

#include <QPixmap>

#include <array>
#include <string>

namespace {

constexpr size_t kMaxCctrlFactories = 10;
constexpr int32_t kMaxRaisedText = 8191;
constexpr int32_t kMaxUserText = 255;

struct CctrlFactoryEntry {
  int32_t id = 0;
  CctrlFactory *factory = nullptr;
};

struct CctrlFactoryTable {
  std::array<CctrlFactoryEntry, kMaxCctrlFactories> entries;
  size_t count = 0;
};

// A static inside the function is built on the first call, so a factory can register even during
// the static initialisation of another source.
CctrlFactoryTable &CctrlFactories() {
  static CctrlFactoryTable table;
  return table;
}

std::string CutRaisedText(const char *text, int32_t limit) { return CutFormText(text, static_cast<size_t>(limit)); }

/// The hot spot of a cursor file (0, 0 for anything else).
QPoint CursorHotSpot(const std::vector<uint8_t> &bytes) {
  // A cursor file starts with a 6-byte header and a 16-byte entry, 22 bytes in all, with type 2 in
  // bytes 2 and 3. Bytes 10 to 13 hold the hot spot, low byte first: 4 and 1 in bytes 10 and 11
  // give x = 4 + 256 = 260.
  if (bytes.size() < 22 || bytes[2] != 2 || bytes[3] != 0)
    return {};
  return QPoint(bytes[10] | (bytes[11] << 8), bytes[12] | (bytes[13] << 8));
}

} // namespace

Cctrl::Cctrl(CctrlWidget *w) : cursor(Qt::ArrowCursor), window(w) {}

Cctrl::~Cctrl() = default;

// The base holds no text: a buffer with room becomes an empty string, and the length is 0.
int32_t Cctrl::wmgettext(char *buffer, int32_t size) {
  if (buffer && size > 0)
    buffer[0] = 0;
  return 0;
}

void Cctrl::show(bool flag, int32_t /*sx*/) {
  if (!window)
    return;
  window->setVisible(flag);
  window->setEnabled(flag);
}

int32_t Cctrl::left(int32_t /*sx*/) { return window ? window->x() : 0; }

void Cctrl::setcursor(int32_t resourceId) {
  if (resourceId == 0) {
    cursor = QCursor(Qt::ArrowCursor);
    applycursor();
    return;
  }
  const ImageResource *image = ProgramResources().FindImage(resourceId, ImageResource::kCursor);
  QPixmap pixmap;
  // A missing resource, or one that Qt cannot load, gives the arrow, so the previous cursor does
  // not stay.
  if (image && !image->bytes.empty() &&
      pixmap.loadFromData(image->bytes.data(), static_cast<uint>(image->bytes.size()), "ICO")) {
    const QPoint hot = CursorHotSpot(image->bytes);
    cursor = QCursor(pixmap, hot.x(), hot.y());
  } else {
    cursor = QCursor(Qt::ArrowCursor);
  }
  applycursor();
}

void Cctrl::setsyscursor(int32_t systemId) {
  cursor = SystemCursor(systemId);
  applycursor();
}

void Cctrl::applycursor() {
  if (window)
    window->setCursor(cursor);
}

void Cctrl::move(int32_t x, int32_t y) {
  // Before owner is set there is no wrapper to record the place, so the window is moved directly.
  if (owner)
    owner->move(x, y);
  else if (window)
    window->move(x, y);
}

int32_t Cctrl::raisedouble(double value, int32_t sx) {
  if (!owner)
    return 0;
  NumValue v(value);
  // Only the low byte of the form's answer comes back, here and in the other raise methods: 0x101
  // is answered as 1 and 0x100 as 0.
  return owner->owner->form->newvalue(owner->id, &v, sx) & 0xFF;
}

int32_t Cctrl::raisetext(const char *text, int32_t sx) {
  if (!owner)
    return 0;
  TextValue v(CutRaisedText(text, kMaxRaisedText));
  return owner->owner->form->newvalue(owner->id, &v, sx) & 0xFF;
}

int32_t Cctrl::raiseuser(int32_t userType, int32_t sx, const char *text, intptr_t userValue) {
  if (!owner)
    return 0;
  UserTypeValue v(userType, userValue, CutRaisedText(text, kMaxUserText).c_str());
  return owner->owner->form->newvalue(owner->id, &v, sx) & 0xFF;
}

int32_t Cctrl::raiseaction(int32_t id) {
  if (!owner)
    return 0;
  return owner->owner->form->Action(id == -1 ? owner->id : id) & 0xFF;
}

int32_t Cctrl::raiseselect(int32_t select, int32_t sx) {
  if (!owner)
    return 0;
  return owner->owner->form->newselect(owner->id, sx, select) & 0xFF;
}

void RegisterCctrlFactory(CctrlFactory *factory, int32_t id) {
  CctrlFactoryTable &t = CctrlFactories();
  // Registering again takes no second place in the table.
  for (size_t i = 0; i < t.count; ++i)
    if (t.entries[i].id == id && t.entries[i].factory == factory)
      return;
  if (t.count >= kMaxCctrlFactories)
    return;
  t.entries[t.count++] = CctrlFactoryEntry{id, factory};
}

void ClearCctrlFactories() { CctrlFactories() = CctrlFactoryTable{}; }

std::vector<int32_t> RegisteredCctrlIds() {
  const CctrlFactoryTable &t = CctrlFactories();
  std::vector<int32_t> ids;
  for (size_t i = 0; i < t.count; ++i)
    ids.push_back(t.entries[i].id);
  return ids;
}

// An id may have several entries with different factories; they are asked in turn until one makes
// a control. Because of the fallback the result is not null, and the caller owns it.
Cctrl *CreateCctrl(int32_t id, CctrlWidget *window, intptr_t createData) {
  const CctrlFactoryTable &t = CctrlFactories();
  for (size_t i = 0; i < t.count; ++i) {
    const CctrlFactoryEntry &e = t.entries[i];
    if (e.id != id || !e.factory)
      continue;
    if (Cctrl *made = e.factory->create(id, window, createData))
      return made;
  }
  return new Cctrl(window);
}

QCursor SystemCursor(int32_t systemId) {
  switch (systemId) {
  case kIdcIBeam: return QCursor(Qt::IBeamCursor);
  case kIdcWait: return QCursor(Qt::WaitCursor);
  case kIdcCross: return QCursor(Qt::CrossCursor);
  case kIdcSizeNWSE: return QCursor(Qt::SizeFDiagCursor);
  case kIdcSizeNESW: return QCursor(Qt::SizeBDiagCursor);
  case kIdcSizeWE: return QCursor(Qt::SizeHorCursor);
  case kIdcSizeNS: return QCursor(Qt::SizeVerCursor);
  case kIdcSizeAll: return QCursor(Qt::SizeAllCursor);
  case kIdcNo: return QCursor(Qt::ForbiddenCursor);
  case kIdcHand: return QCursor(Qt::PointingHandCursor);
  default: return QCursor(Qt::ArrowCursor);
  }
}
