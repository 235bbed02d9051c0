// formrender: renders every dialog of resource scripts into a folder as PNG
// files ("<script>_<id>.png"), headless, for reviewing dialog layouts.
#include "DrawGallery.h"
#include "forms/HSplitterqn.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceSet.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <script.rc>... <folder>\n", argv[0]);
    return 2;
  }
  EnsureFormsApplication();
  // The custom controls a review shows as they are drawn.
  static HSplitterqnFactory splitter;
  static DrawGalleryFactory gallery;
  RegisterCctrlFactory(&splitter, kSplitterControlId);
  RegisterCctrlFactory(&gallery, kDrawGalleryId);
  const std::string folder = argv[argc - 1];
  int status = 0;
  // The scripts join the program's resources so their menus and images are found.
  for (int i = 1; i < argc - 1; ++i)
    if (!ProgramResources().AddScriptFile(argv[i])) {
      std::fprintf(stderr, "%s\n", ProgramResources().ErrorText());
      status = 1;
    }
  for (int i = 1; i < argc - 1; ++i) {
    std::string error;
    if (!RenderResourceScript(argv[i], folder, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      status = 1;
    } else {
      std::printf("%s: rendered into %s\n", argv[i], folder.c_str());
    }
  }
  return status;
}
