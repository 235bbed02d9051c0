#include "forms/PopupMenu.h"

#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"

#include <QAction>
#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QUrl>

namespace {
std::optional<QPoint> gPointerOverride;
std::function<bool(const std::string &)> gDesktopOpener;
} // namespace

QPoint PointerPosition() { return gPointerOverride ? *gPointerOverride : QCursor::pos(); }

void SetPointerPosition(std::optional<QPoint> at) { gPointerOverride = at; }

int32_t TrackPopupMenu(Form &owner, const std::vector<PopupMenuItem> &items) {
  Formintl *intl = owner.intl();
  QWidget *window = intl ? intl->window() : nullptr;
  if (!window)
    return 0;
  std::weak_ptr<bool> alive = intl->alive();
  owner.bringtofront();
  QMenu menu(window);
  for (const PopupMenuItem &item : items) {
    if (item.separator()) {
      menu.addSeparator();
      continue;
    }
    QAction *action = menu.addAction(QString::fromUtf8(item.text.c_str()));
    action->setData(item.command);
    action->setEnabled(item.enabled);
  }
  // Its top left corner at the pointer, as a desktop opens context menus
  // (the menu moves to stay on the screen).
  QAction *chosen = theOpenDialogList.runpopup(&menu, PointerPosition());
  if (!chosen || alive.expired() || !chosen->isEnabled())
    return 0;
  const int32_t command = chosen->data().toInt();
  if (command == 0 || !owner.intl()->flushfocus())
    return 0;
  owner.Action(command);
  return command;
}

bool OpenWithDesktop(const std::string &path) {
  if (gDesktopOpener)
    return gDesktopOpener(path);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool OpenWebAddress(const std::string &url) {
  if (gDesktopOpener)
    return gDesktopOpener(url);
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
    return OpenWithDesktop(url);
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void SetDesktopOpener(std::function<bool(const std::string &path)> opener) { gDesktopOpener = std::move(opener); }
