// The Modbus test tool: the forms framework's entry with the tool's start-up.
#include "brennicwin/BrennicMainForm.h"
#include "forms/OpenDialogList.h"

int main(int argc, char **argv) { return FormsMain(argc, argv, BrennicAppInit); }
