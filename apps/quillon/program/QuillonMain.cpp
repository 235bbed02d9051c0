// The main program: the forms framework's entry runs start-up and the
// message loop; what start-up made is released before the statics go.
//
// For tests and for a second set-up on one host, two variables move the
// ports start-up begins with: QUILLON_HTTP_PORT (the first port of the
// local HTTP port search, 8160) and QUILLON_MONITOR_PORT (the message
// monitor's, 9901).
#include "quillon/AppStartup.h"
#include "quillon/QuitOnSignal.h"

#include "base/ExceptionBarrier.h"
#include "cloud/ServerHosts.h"
#include "forms/OpenDialogList.h"
#include "forms/QuitSignal.h"

#include <cstdlib>
#include <cstring>

namespace {

void MovePortFromEnvironment(const char *name, FixedServerPort which) {
  const char *text = std::getenv(name);
  if (!text || !*text)
    return;
  char *end = nullptr;
  const long port = std::strtol(text, &end, 10);
  if (*end == '\0' && port > 0 && port < 65536 - kUdpIdServerPortOffset - kPortSearchQueries)
    MoveFixedServerPort(which, static_cast<int32_t>(port));
}

// The leave on SIGTERM and SIGINT is set first; a signal that comes during
// start-up is taken up once the message loop runs, with the main window there.
bool QuillonAppInit(const char *commandLine) {
  InstallQuitOnSignal();
  return AppInit(commandLine);
}

} // namespace

int main(int argc, char **argv) {
  // Before any thread starts, so that every thread inherits the mask and the
  // signals wait for the message loop.
  BlockQuitSignals();
  MovePortFromEnvironment("QUILLON_HTTP_PORT", FixedServerPort::kLocalHttpFirst);
  MovePortFromEnvironment("QUILLON_MONITOR_PORT", FixedServerPort::kMonitor);
  // FormsMain stops what start-up and the message loop let out; the same
  // holds for the way out.
  const int code = FormsMain(argc, argv, QuillonAppInit);
  if (!RunGuarded("QNmain", "ending the program", [] { AppExit(); }))
    return 1;
  return code;
}
