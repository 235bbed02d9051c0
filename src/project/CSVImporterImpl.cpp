// CSVImporterImpl: reads a block-table CSV file row by row, finds each row's
// block in the controllers of the import list, applies the row's editable
// columns, logs every changed block and finally refuses an import that
// leaves two blocks of a device on one Modbus register.
#include "project/CSVImporter.h"

#include "base/ErrorHandler.h"
#include "base/FilePath.h"
#include "base/FileServices.h"
#include "base/ProgramFolders.h"
#include "base/TextHelpers.h"
#include "base/sTokens.h"
#include "project/BlockTableCSV.h"
#include "project/BlockTableColumns.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kKeyColumns[] = {kColControllerName, kColCommName, kColDeviceAddress, kColBlockName};
constexpr char kImportLineEnd[] = "\r\n";

// Reads a CSV file record by record. A record ends at a line end (LF, CR LF
// or a CR whose rest of the line up to LF is dropped) outside double quotes;
// inside quotes every byte, line breaks included, belongs to the value, so a
// record may span lines and has no length limit. Blank records (only spaces,
// commas, tabs, CR and LF) and records whose first character is '!' are
// passed over, as the line reader of hand-edited tables does.
class CsvRecordReader {
public:
  explicit CsvRecordReader(const char *path) : path_(path ? path : "") {}
  ~CsvRecordReader() {
    if (file_)
      std::fclose(file_);
  }
  CsvRecordReader(const CsvRecordReader &) = delete;
  CsvRecordReader &operator=(const CsvRecordReader &) = delete;

  bool Open(std::string &reason) {
    file_ = OpenFile(path_.c_str(), "rb");
    if (!file_)
      reason = "error opening file";
    return file_ != nullptr;
  }

  // The next data record; false at the end of the file, on a read error, or
  // (with Unclosed set) when the file ends inside a quoted value.
  bool ReadDataRecord() {
    while (ReadRecord())
      if (record_[0] != '!' && !IsBlankText(record_.c_str()))
        return true;
    return false;
  }

  const char *Record() const { return record_.c_str(); }
  // The line the current record starts on, counted from 1.
  int32_t LineNumber() const { return firstLine_; }
  bool Unclosed() const { return unclosed_; }
  bool Failed() const { return failed_; }

private:
  bool ReadRecord() {
    record_.clear();
    if (!file_ || std::feof(file_) || failed_ || unclosed_)
      return false;
    firstLine_ = line_ + 1;
    bool any = false, inside = false, cut = false;
    int c;
    while ((c = std::getc(file_)) != EOF) {
      any = true;
      if (c == '\n')
        ++line_;
      if (inside) {
        if (c == '"')
          inside = false; // a doubled quote closes and opens again
        record_.push_back(static_cast<char>(c));
        continue;
      }
      if (c == '\n')
        break;
      if (cut)
        continue;
      if (c == '\r') {
        cut = true;
        continue;
      }
      if (c == '"')
        inside = true;
      record_.push_back(static_cast<char>(c));
    }
    if (std::ferror(file_)) {
      failed_ = true;
      return false;
    }
    if (!any)
      return false;
    if (inside) {
      unclosed_ = true;
      return false;
    }
    if (firstLine_ == 1 && record_.compare(0, 3, "\xEF\xBB\xBF") == 0)
      record_.erase(0, 3); // the byte-order mark editors put before UTF-8 text
    return true;
  }

  std::string path_;
  std::FILE *file_ = nullptr;
  std::string record_;
  int32_t line_ = 0; // line ends read so far
  int32_t firstLine_ = 0;
  bool failed_ = false;
  bool unclosed_ = false;
};

class CSVImporterImpl : public CSVImporter, public ErrorHandler {
public:
  CSVImporterImpl(const char *path, ImportList &list) : path_(path ? path : ""), list_(list), input_(path_.c_str()) {}

  bool Run(char *summary, int32_t summarySize) override;
  const char *ErrorText() const override { return ErrorHandler::ErrorText(); }
  int32_t UpdatedCount() const override { return updated_; }

private:
  // The next data record; false at the end or (with the error set) for a
  // file that cannot be read whole.
  bool NextLine(bool &failed);
  bool MapHeader(const char *line);
  bool OpenLog();
  bool WriteLog(const std::string &line);
  void ImportRow(const char *line);
  bool CheckRegisters();

  std::string path_;
  ImportList &list_;
  CsvRecordReader input_;
  std::unique_ptr<AtomicFile> log_;
  std::string logPath_;
  bool logFailed_ = false;
  std::vector<RefHolder<DeviceDef>> changedDevices_;
  std::array<int, kBlockTableColumns> positions_{};
  int32_t updated_ = 0;
};

bool CSVImporterImpl::Run(char *summary, int32_t summarySize) {
  std::string reason;
  if (!input_.Open(reason)) {
    SetError("Error(%s) Opening Input File(%s)", reason.c_str(), path_.c_str());
    return false;
  }
  bool failed = false;
  if (!NextLine(failed)) {
    if (!failed)
      SetError("(%s) was empty file", path_.c_str());
    return false;
  }
  if (!MapHeader(input_.Record())) {
    SetError("Import file header missing key columns");
    return false;
  }
  if (!OpenLog()) {
    SetError("Error Opening Log File(%s)", logPath_.c_str());
    return false;
  }
  while (NextLine(failed))
    ImportRow(input_.Record());
  // The log keeps what was changed up to a failure as well.
  const bool logged = log_->Commit() && !logFailed_;
  if (failed)
    return false;
  if (!CheckRegisters())
    return false;
  if (!logged) {
    SetError("Error Writing Log File(%s): %s", logPath_.c_str(), log_->Error().c_str());
    return false;
  }
  if (summary && summarySize > 0)
    std::snprintf(summary, static_cast<size_t>(summarySize), "%d Blocks Updated", updated_);
  return true;
}

bool CSVImporterImpl::NextLine(bool &failed) {
  failed = false;
  if (input_.ReadDataRecord())
    return true;
  // A row cut off by the end of the file would import half a value, and a
  // file that cannot be read to its end would import in part: such a file is
  // refused whole.
  if (input_.Unclosed()) {
    SetError("Line %d of (%s) opens a quoted value that is never closed", input_.LineNumber(), path_.c_str());
    failed = true;
  } else if (input_.Failed()) {
    SetError("Error Reading Input File(%s)", path_.c_str());
    failed = true;
  }
  return false;
}

bool CSVImporterImpl::MapHeader(const char *line) {
  positions_.fill(-1);
  csvTokens fields(line, true);
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const int column = FindBlockTableColumn(fields.Token(i));
    if (column >= 0)
      positions_[static_cast<size_t>(column)] = i; // a repeated name: the later position wins
  }
  for (int column : kKeyColumns)
    if (positions_[static_cast<size_t>(column)] < 0)
      return false;
  return true;
}

bool CSVImporterImpl::OpenLog() {
  const std::string folder = DataFolder() + "ImportLogs/";
  logPath_ = folder + "LOG_" + FilePath(path_.c_str()).Name() + ".csv";
  MakeFolders(folder.c_str());
  log_ = std::make_unique<AtomicFile>(logPath_.c_str());
  if (!log_->File())
    return false;
  std::string header;
  for (int column = 0; column < kBlockTableColumns; ++column)
    if (positions_[static_cast<size_t>(column)] >= 0)
      header += std::string(BlockTableColumnName(column)) + ",";
  return WriteLog(header);
}

bool CSVImporterImpl::WriteLog(const std::string &line) {
  if (!log_->Write(line.data(), line.size()) || !log_->Write(kImportLineEnd, 2))
    logFailed_ = true;
  return !logFailed_;
}

void CSVImporterImpl::ImportRow(const char *line) {
  csvTokens fields(line, false);
  auto value = [&](int column) { return fields.Token(positions_[static_cast<size_t>(column)]); };
  for (int column : kKeyColumns)
    if (IsBlankText(value(column)))
      return;

  RefHolder<ControllerDef> controller = list_.Find(value(kColControllerName));
  if (!controller)
    return;
  CommDef *comm = controller->GetComm(controller->FindCommIndex(value(kColCommName)));
  if (!comm)
    return;
  const int32_t deviceIndex = comm->FindDeviceIndex(BlockTableInt(value(kColDeviceAddress)));
  RefHolder<DeviceDef> device = comm->GetDeviceHolder(deviceIndex);
  if (!device)
    return;
  RefHolder<FncBlkDef> block = device->GetBlock(device->FindBlockIndex(value(kColBlockName)));
  if (!block)
    return;

  std::array<bool, kBlockTableColumns> changed{};
  bool any = false;
  for (int column = 0; column < kBlockTableColumns; ++column) {
    if (!IsBlockTableSetColumn(column) || positions_[static_cast<size_t>(column)] < 0 || IsBlankText(value(column)))
      continue;
    changed[static_cast<size_t>(column)] = SetBlockTableValue(column, *device, *block, value(column));
    any = any || changed[static_cast<size_t>(column)];
  }
  if (!any)
    return;

  const BlockTableRowKey key{controller->GetName(), comm->GetName(), device.get()};
  std::string entry;
  for (int column = kColControllerName; column <= kColBlockName; ++column) {
    if (column)
      entry += ',';
    entry += BlockTableValue(column, key, *block);
  }
  for (int column = kColDescription; column < kBlockTableColumns; ++column) {
    entry += ',';
    if (changed[static_cast<size_t>(column)])
      entry += BlockTableValue(column, key, *block);
  }
  WriteLog(entry);

  bool known = false;
  for (const auto &d : changedDevices_)
    known = known || d.get() == device.get();
  if (!known)
    changedDevices_.push_back(device);
  ++updated_;
}

bool CSVImporterImpl::CheckRegisters() {
  for (const auto &device : changedDevices_) {
    RefHolder<FncBlkDef> conflict = device->FindRegisterConflict();
    if (!conflict)
      continue;
    Cord cord;
    device->GetBlockCord(cord, device->IndexOfBlock(conflict.get()));
    char blockPath[256];
    cord.PathText(blockPath, sizeof blockPath, 1);
    SetError("Import will result in overlaping Modbus register(%d) for block %s", conflict->Register, blockPath);
    return false;
  }
  return true;
}

} // namespace

std::unique_ptr<CSVImporter> CreateCSVImporter(const char *path, ImportList &list) {
  return std::make_unique<CSVImporterImpl>(path, list);
}
