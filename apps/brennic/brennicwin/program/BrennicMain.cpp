// The Modbus test tool: the forms framework's entry with the tool's start-up.
#include "brennicwin/BrennicMainForm.h"
#include "forms/OpenDialogList.h"
#include "forms/QuitSignal.h"

int main(int argc, char **argv) {
  // Before any thread: SIGTERM and Ctrl+C wait for the message loop.
  BlockQuitSignals();
  return FormsMain(argc, argv, BrennicAppInit);
}
