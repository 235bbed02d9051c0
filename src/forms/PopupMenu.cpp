/*
 * Runs a form's context menu and hands files and web addresses to the desktop. The menu part turns
 * item data into Qt actions, waits for the choice and passes it to the form's Action once the form
 * is known to be alive. The opening functions share one replaceable opener, which is asked before
 * the desktop is. A watched web launch gives its caller a shared result that process signals or a
 * timer settle later, so the GUI event loop must run for it.
 */
#include "forms/PopupMenu.h"

#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/QuitSignal.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTimer>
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
  // Taken before the menu waits: the form may close while the menu is up, and this then tells so
  // without touching the form's window.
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
  // The expiry test comes before the action is read and before owner.intl() is used again below.
  if (!chosen || alive.expired() || !chosen->isEnabled())
    return 0;
  const int32_t command = chosen->data().toInt();
  // A false answer from flushfocus stops the command before Action sees it.
  if (command == 0 || !owner.intl()->flushfocus())
    return 0;
  owner.Action(command);
  return command;
}

bool OpenWithDesktop(const std::string &path) {
  if (gDesktopOpener)
    return gDesktopOpener(path);
  // fromLocalFile keeps a '#' or '%' in a file name as part of the path, where parsing the text as
  // a URL would give them a meaning.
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

void WebAddressLaunch::settle(State state, std::string why) {
  // The timer and the end of the process can both report. With a patience of 400 ms and an opener
  // that exits with 3 after 2 s, the timer settles kOpened and the later failure is ignored.
  if (state_ != State::kPending || state == State::kPending)
    return;
  state_ = state;
  why_ = std::move(why);
}

namespace {

/// What the opener said last, kept short for a message.
constexpr qsizetype kOpenerTextLimit = 400;

// Trimming first drops the final newline, which would otherwise make the last line empty. Output
// of blanks alone gives an empty string, and the caller then adds nothing to its message.
std::string LastLineOf(const QByteArray &output) {
  const QList<QByteArray> lines = output.trimmed().split('\n');
  return lines.isEmpty() ? std::string() : lines.back().trimmed().toStdString();
}

} // namespace

std::shared_ptr<const WebAddressLaunch> LaunchWebAddress(const std::string &url, std::chrono::milliseconds patience) {
  auto launch = std::make_shared<WebAddressLaunch>();
  const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  if (!gDesktopOpener && web && QCoreApplication::instance()) {
    // The process lives until the opener ends (its browser may keep it
    // running long after the wait), owned by the application meanwhile.
    auto *opener = new QProcess(QCoreApplication::instance());
    // Shared by the two handlers that append to it, so it lives as long as their connections.
    auto output = std::make_shared<QByteArray>();
    opener->setProcessChannelMode(QProcess::MergedChannels);
    // The browser it starts leaves on SIGTERM and Ctrl+C as it would anywhere.
    opener->setChildProcessModifier(RestoreQuitSignalsInChild);
    QObject::connect(opener, &QProcess::readyReadStandardOutput, opener, [opener, output] {
      output->append(opener->readAllStandardOutput());
      // Cuts from the front, as the last line is the one wanted: 450 bytes lose their first 50.
      if (output->size() > kOpenerTextLimit)
        output->remove(0, output->size() - kOpenerTextLimit);
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, launch](QProcess::ProcessError error) {
      // Only a failed start is handled here, because finished does not follow it. A crash also
      // emits finished, which settles the launch and deletes the process object.
      if (error != QProcess::FailedToStart)
        return;
      launch->settle(WebAddressLaunch::State::kFailed,
                     "the desktop's browser opener (xdg-open) could not be started: " +
                         opener->errorString().toStdString());
      opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, launch, output](int code, QProcess::ExitStatus status) {
                       // Picks up what is still unread before the last line is looked for.
                       output->append(opener->readAllStandardOutput());
                       if (status == QProcess::NormalExit && code == 0) {
                         launch->settle(WebAddressLaunch::State::kOpened);
                       } else {
                         std::string why = status == QProcess::NormalExit
                                               ? "no browser started (xdg-open ended with code " +
                                                     std::to_string(code) + ")"
                                               : std::string("no browser started (xdg-open crashed)");
                         if (const std::string said = LastLineOf(*output); !said.empty())
                           why += ": " + said;
                         launch->settle(WebAddressLaunch::State::kFailed, why);
                       }
                       opener->deleteLater();
                     });
    // With the opener as context, the timer's call is dropped once the process object is gone. It
    // does not stop a process that still runs.
    QTimer::singleShot(patience, opener, [launch] { launch->settle(WebAddressLaunch::State::kOpened); });
    // Started after the connections are made, so that no early signal is missed. The address is
    // one argument and passes through no shell.
    opener->start(QStringLiteral("xdg-open"), {QString::fromStdString(url)});
    return launch;
  }
#else
  (void)patience;
#endif
  // Settled before returning, so the caller finds the outcome without running the event loop.
  if (OpenWebAddress(url))
    launch->settle(WebAddressLaunch::State::kOpened);
  else
    launch->settle(WebAddressLaunch::State::kFailed, web ? "no browser could be started" : "the file could not be opened");
  return launch;
}
