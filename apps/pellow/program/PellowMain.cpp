// The message monitor: the forms framework's entry with the monitor's start-up.
// The monitor's own application lines (its receive buffer, say) go to
// standard output.
#include "base/AppMsgLog.h"
#include "forms/OpenDialogList.h"
#include "pellow/MainForm.h"

#include <memory>

int main(int argc, char **argv) {
  const std::unique_ptr<AppMsgLog> log(CreateStdoutLogger());
  SetAppMsgLog(log.get());
  const int result = FormsMain(argc, argv, PellowAppInit);
  SetAppMsgLog(nullptr);
  return result;
}
