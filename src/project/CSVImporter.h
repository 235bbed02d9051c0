// CSVImporter: one import of a block-table CSV file into the controllers of
// an import list (see ImportBlockTable).
#pragma once

#include <cstdint>
#include <memory>

class ImportList;

class CSVImporter {
public:
  virtual ~CSVImporter() = default;
  /// The import; on success the summary holds "%d Blocks Updated".
  virtual bool Run(char *summary, int32_t summarySize) = 0;
  /// Why Run failed.
  virtual const char *ErrorText() const = 0;
  /// The blocks Run changed.
  virtual int32_t UpdatedCount() const = 0;
};

/// An importer of the file at path into the list's controllers (the list
/// must outlive it). The input and the log are closed when it is destroyed.
std::unique_ptr<CSVImporter> CreateCSVImporter(const char *path, ImportList &list);
