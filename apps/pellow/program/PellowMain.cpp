// The message monitor: the forms framework's entry with the monitor's start-up.
// The monitor's own application lines (its receive buffer, say) go to
// standard output.
#include "base/AppMsgLog.h"
#include "forms/OpenDialogList.h"
#include "pellow/MainForm.h"

#include <cstdio>
#include <memory>

int main(int argc, char **argv) {
  // A line at a time, so each shows when written, also into a pipe or file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::unique_ptr<AppMsgLog> log(CreateStdoutLogger());
  SetAppMsgLog(log.get());
  const int result = FormsMain(argc, argv, PellowAppInit);
  SetAppMsgLog(nullptr);
  return result;
}
