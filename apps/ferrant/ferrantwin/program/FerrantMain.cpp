// The field uploader: the forms framework's entry with the uploader's start-up.
#include "ferrantwin/FerrantMainForm.h"
#include "forms/OpenDialogList.h"

int main(int argc, char **argv) { return FormsMain(argc, argv, FerrantAppInit); }
