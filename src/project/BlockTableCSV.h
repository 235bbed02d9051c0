// Block-table CSV files: the export of a controller's (or one comm's, or one
// device's) function blocks as one row each, and the import of an edited
// table into copies of the project's controllers.
#pragma once

#include "base/RefHolder.h"

#include <cstdint>
#include <string>
#include <vector>

class ControllerDef;

/// Writes the block table of the controller to path (replacing the file
/// whole, lines ended by CR LF). A comm index of -1 takes every comm,
/// another value that comm only; a device index of -1 takes every device of
/// the comms taken, another value the device at that index in its comm. On
/// failure error holds "Error Opening File for Writing" (or why writing
/// failed) and the file is left as it was.
bool ExportBlockTable(const char *path, ControllerDef *controller, int32_t commIndex, int32_t deviceIndex,
                      std::string &error);

/// The controllers an import may change: deep copies of the project's.
class ImportList {
public:
  /// Appends a deep copy of the controller (null adds nothing).
  void AddCopy(ControllerDef *controller);
  /// Appends the controller itself, a copy the caller made (empty adds nothing).
  void Add(const RefHolder<ControllerDef> &controller);
  /// The copy whose name equals name exactly; empty when none does.
  RefHolder<ControllerDef> Find(const char *name) const;
  const std::vector<RefHolder<ControllerDef>> &Controllers() const { return controllers_; }

private:
  std::vector<RefHolder<ControllerDef>> controllers_;
};

/// Imports the table at path into the copies of the list. On success the
/// summary (summarySize bytes, cut and terminated) holds "%d Blocks Updated",
/// updated (when given) that count, and a log of every changed block is
/// written to "<data folder>ImportLogs/LOG_<input name>.csv". On failure
/// error holds the reason; the copies may then be changed in part and are to
/// be discarded.
bool ImportBlockTable(const char *path, ImportList &list, char *summary, int32_t summarySize, std::string &error,
                      int32_t *updated = nullptr);
