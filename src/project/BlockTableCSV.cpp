/*
 * Turns a controller's function blocks into a CSV table and hands an edited table to the importer.
 * The export walks comms, devices and blocks in index order and writes through an AtomicFile, so
 * the target changes only at the commit. The import finds its controllers through an ImportList,
 * whose members it changes in place.
 */
#include "project/BlockTableCSV.h"

#include "base/FileServices.h"
#include "project/BlockTableColumns.h"
#include "project/CSVImporter.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"

#include <cstring>

namespace {

// Line end of the table: the files are read by spreadsheet programs on
// Windows as well.
constexpr char kTableLineEnd[] = "\r\n";

// The 2 leaves out the NUL that ends kTableLineEnd.
bool WriteLine(AtomicFile &file, const std::string &line) {
  return file.Write(line.data(), line.size()) && file.Write(kTableLineEnd, 2);
}

} // namespace

bool ExportBlockTable(const char *path, ControllerDef *controller, int32_t commIndex, int32_t deviceIndex,
                      std::string &error) {
  if (!controller || !path || !*path) {
    error = "Error Opening File for Writing";
    return false;
  }
  AtomicFile file(path);
  if (!file.File()) {
    error = "Error Opening File for Writing";
    return false;
  }
  // ok is tested by each loop, so the first failed write ends the whole walk. The header goes out
  // whatever the selection: a comm index that matches nothing gives a file with the header alone,
  // and true.
  bool ok = WriteLine(file, BlockTableHeader());
  for (int32_t i = 0; ok && i < controller->CommCount(); ++i) {
    if (commIndex != -1 && commIndex != i)
      continue;
    CommDef *comm = controller->GetComm(i);
    if (!comm)
      continue;
    for (int32_t j = 0; ok && j < comm->DeviceCount(); ++j) {
      if (deviceIndex != -1 && deviceIndex != j)
        continue;
      DeviceDef *device = comm->GetDevice(j);
      if (!device)
        continue;
      const BlockTableRowKey key{controller->GetName(), comm->GetName(), device};
      for (int32_t k = 0; ok && k < device->BlockCount(63); ++k)
        if (RefHolder<FncBlkDef> block = device->GetBlock(k))
          ok = WriteLine(file, BlockTableRow(key, *block));
    }
  }
  // A failed write skips Commit, and so the file at path is not replaced.
  if (!ok || !file.Commit()) {
    error = "Error Writing File(" + std::string(path) + "): " + file.Error();
    return false;
  }
  return true;
}

void ImportList::AddCopy(ControllerDef *controller) {
  if (controller)
    controllers_.push_back(ControllerDefClone(*controller));
}

// The list shares this object with the caller, so an import changes the caller's copy too.
void ImportList::Add(const RefHolder<ControllerDef> &controller) {
  if (controller)
    controllers_.push_back(controller);
}

// The holder returned shares the controller in the list, so changes made through it stay in the
// list. Of two with the same name the first is found.
RefHolder<ControllerDef> ImportList::Find(const char *name) const {
  if (!name)
    return {};
  for (const auto &controller : controllers_)
    if (std::strcmp(controller->GetName(), name) == 0)
      return controller;
  return {};
}

bool ImportBlockTable(const char *path, ImportList &list, char *summary, int32_t summarySize, std::string &error,
                      int32_t *updated) {
  std::unique_ptr<CSVImporter> importer = CreateCSVImporter(path, list);
  // updated is set only on success and error only on failure; the other one keeps its old value.
  if (importer->Run(summary, summarySize)) {
    if (updated)
      *updated = importer->UpdatedCount();
    return true;
  }
  error = importer->ErrorText();
  return false;
}
