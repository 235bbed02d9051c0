// BlockTableColumns: the 20 columns of a block-table CSV file, the text each
// column exports for a block and the setter each editable column applies on
// import.
#pragma once

#include <string>

class DeviceDef;
class FncBlkDef;

/// Column numbers, in file order.
enum BlockTableColumn : int {
  kColControllerName = 0,
  kColCommName,
  kColDeviceName,
  kColDeviceAddress,
  kColBlockName,
  kColDescription,
  kColBlockType,
  kColIsDigital,
  kColIOChannel,
  kColModbusReg,
  kColModbusRegType,
  kColAllowManualOverride,
  kColReadOnlyCom1,
  kColReadOnlyCom2,
  kColAcceptBroadcast,
  kColUnits,
  kColDecimalPoint,
  kColScaleLow,
  kColScaleHigh,
  kColUserRef,
};
inline constexpr int kBlockTableColumns = 20;

/// The header name of a column ("CONTROLLER_NAME" …); "" outside 0 to 19.
const char *BlockTableColumnName(int column);
/// The column whose name equals the text ignoring case; -1 when none does.
int FindBlockTableColumn(const char *name);
/// The 20 names joined by commas (no line end).
std::string BlockTableHeader();

/// The text between double quotes with each double quote doubled.
std::string CsvQuoted(const std::string &text);

/// Where a block lives, as its row names it.
struct BlockTableRowKey {
  const char *controller = "";
  const char *comm = "";
  DeviceDef *device = nullptr;
};

/// The column's value for the block as the export writes it: texts of free
/// form (names, description, terminal label, units, user reference) quoted
/// with CsvQuoted, the others as they are.
std::string BlockTableValue(int column, const BlockTableRowKey &key, FncBlkDef &block);
/// The block's whole row (no line end).
std::string BlockTableRow(const BlockTableRowKey &key, FncBlkDef &block);

/// The columns an import sets: 5 and 9 to 19.
bool IsBlockTableSetColumn(int column);
/// Applies the column's text (not blank) to the block of the device. A value
/// equal to the current one changes nothing; a change is reported to the
/// device with Changed and the result is true.
bool SetBlockTableValue(int column, DeviceDef &device, FncBlkDef &block, const char *text);

/// The decimal value of a key or register text: leading white space and one
/// sign skipped, digits read up to the first other character; 0 when there
/// are no digits.
int BlockTableInt(const char *text);
