// The message monitor: the forms framework's entry with the monitor's start-up.
#include "forms/OpenDialogList.h"
#include "pellow/MainForm.h"

int main(int argc, char **argv) { return FormsMain(argc, argv, PellowAppInit); }
