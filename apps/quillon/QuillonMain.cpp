// The main program: the forms framework's entry, the OEM configuration, then
// the main window. The rest of the start-up (servers, logging, the editors'
// factories) joins here as those parts come.
#include "base/ProgramFolders.h"
#include "forms/OpenDialogList.h"
#include "platform/ResourceSet.h"
#include "shell/QNMainForm.h"
#include "shellcore/OemConfig.h"

#include <cstdio>
#include <string>

namespace {

bool QuillonAppInit(const char *commandLine) {
  SetProgramName("quillon");
  std::string detail;
  if (!ReadOemConfig(detail, ProgramResources())) {
    std::fprintf(stderr, "%s\n", detail.c_str());
    return false;
  }
  return CreateMainWindow(commandLine) != nullptr;
}

} // namespace

int main(int argc, char **argv) { return FormsMain(argc, argv, QuillonAppInit); }
