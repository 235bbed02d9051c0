// The field uploader: the forms framework's entry with the uploader's start-up.
#include "ferrantwin/FerrantMainForm.h"
#include "forms/OpenDialogList.h"
#include "forms/QuitSignal.h"

int main(int argc, char **argv) {
  // Before any thread: SIGTERM and Ctrl+C wait for the message loop.
  BlockQuitSignals();
  return FormsMain(argc, argv, FerrantAppInit);
}
