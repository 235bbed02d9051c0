/*
 * Turns a quit signal into the main window's Exit command.
 */
#include "quillon/QuitOnSignal.h"

#include "forms/Form.h"
#include "forms/QuitSignal.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"

void InstallQuitOnSignal() {
  SetQuitSignalAction([] {
    auto *window = dynamic_cast<Form *>(theMainForm);
    if (window)
      window->Action(kCmdExit);
    // False before the main window exists, so a request during start-up stays pending.
    return window != nullptr;
  });
}
