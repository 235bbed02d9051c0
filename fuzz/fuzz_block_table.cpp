// Imports arbitrary bytes as a block-table CSV file into a copy of a small
// controller, then exports the copy and imports that export again, which
// must succeed and change nothing.
#include "base/FileServices.h"
#include "blocks/AVFncBlkDef.h"
#include "project/BlockTableCSV.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct Setup {
  std::string folder;
  RefHolder<ControllerDef> controller;

  Setup() {
    char pattern[] = "/tmp/fuzz_block_table_XXXXXX";
    if (!mkdtemp(pattern))
      std::abort();
    folder = std::string(pattern) + "/";
    setenv("QUILLON_HOME", folder.c_str(), 1); // the import logs go here
    controller = CreateControllerDef(kControllerNetwork, false, "Plant");
    auto comm = CreateCommDef(kPortSerial, false, "RS485");
    controller->InsertComm(comm, -1);
    auto device = CreateDeviceDef(3, "Room", 1, 0);
    for (const char *name : {"V1", "V2", "V3"}) {
      auto *v = new AVFncBlkDef(name);
      v->Register = 200 + 10 * (name[1] - '0');
      device->AddBlock(RefHolder<FncBlkDef>(v));
    }
    comm->InsertDevice(device, -1);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Setup setup;
  const std::string input = setup.folder + "in.csv";
  if (!WriteWholeFile(input.c_str(), data, size))
    return 0;
  ImportList list;
  list.AddCopy(setup.controller.get());
  char summary[64];
  std::string error;
  (void)ImportBlockTable(input.c_str(), list, summary, sizeof summary, error);

  // Whatever the import did to the copy, its own export reads back unchanged
  // (rows longer than a line can hold are refused, never half applied).
  RefHolder<ControllerDef> copy = list.Controllers()[0];
  const std::string exported = setup.folder + "out.csv";
  if (!ExportBlockTable(exported.c_str(), copy.get(), -1, -1, error))
    std::abort();
  ImportList again;
  again.AddCopy(copy.get());
  if (ImportBlockTable(exported.c_str(), again, summary, sizeof summary, error)) {
    if (std::strcmp(summary, "0 Blocks Updated") != 0)
      std::abort();
  } else if (error.find("is longer than") == std::string::npos) {
    std::abort();
  }
  return 0;
}
