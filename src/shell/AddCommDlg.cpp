/*
 * Lets the user pick the kind of comm or controller to add. AddCommRows builds the list from the
 * OEM options and the supported models; the dialog shows these rows and keeps kind in step with
 * the selected one. RunAddCommDlg copies the kind to its caller only when the dialog was accepted.
 */
#include "shell/AddCommDlg.h"

#include "forms/Form.h"
#include "project/DeviceModels.h"
#include "shellcore/OemConfig.h"

namespace {

/// The models that come with a controller of their own, their kinds and pictures.
struct ModelControllerRow {
  int32_t model, kind, picture;
};
constexpr ModelControllerRow kModelControllerRows[] = {
    {kModelSaberE, kAddSaberE, 281},
    {27, kAddVexoE, 1478},
    {28, kAddHarrowE, 1479},
    {kModelMarloE, kAddMarloE, 1481},
};

class AddCommDlg : public Form {
public:
  AddCommDlg(Form *parent, bool allowControllers)
      : Form(kAddCommDialogId, nullptr, parent, true), rows_(AddCommRows(allowControllers)) {
    // Filled in the order of rows_, because Choose takes the list's row number as an index into
    // rows_.
    for (const AddCommRow &row : rows_)
      settext(kAddCommList, row.text.c_str());
    if (!rows_.empty()) {
      select(kAddCommList, 0);
      // Sets kind and picture for the first row directly, without relying on select to report it.
      Choose(0);
    }
  }

  bool Action(int32_t id) override {
    switch (id) {
    case kAddCommAdd:
      accepted = true;
      close();
      return true;
    case kAddCommCancel:
    case kAddCommEscape:
      close();
      return true;
    default:
      return true;
    }
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    // Calls with select 0 are ignored, so kind stays at the last row chosen.
    if (id == kAddCommList && select)
      Choose(sx);
    return true;
  }

  int32_t kind = kAddCommRS485;
  /// Set by "Add Device" only: Cancel, Escape and the close box leave it.
  bool accepted = false;

private:
  void Choose(int32_t row) {
    // Checked while still signed: a row of -1 would become a huge index in the casts below.
    if (row < 0 || row >= static_cast<int32_t>(rows_.size()))
      return;
    kind = rows_[static_cast<size_t>(row)].kind;
    setnum(kAddCommPicture, rows_[static_cast<size_t>(row)].picture);
  }

  std::vector<AddCommRow> rows_;
};

} // namespace

std::vector<AddCommRow> AddCommRows(bool allowControllers) {
  std::vector<AddCommRow> rows = {{"RS485", kAddCommRS485, 119}, {"TCP/IP Modbus Gateway", kAddCommModbusGateway, 114}};
  if (MeshelCommOption)
    rows.push_back({MeshelName ? MeshelName : "", kAddCommHttpGateway, 120});
  if (WendalWirelessCommOption)
    rows.push_back({"Wendal Wireless", kAddCommWireless, 1457});
  if (TCPIPServerGatewayCommOption)
    rows.push_back({"TCP/IP Server Gateway", kAddCommServerGateway, 1458});
  if (!allowControllers)
    return rows;
  if (NetworkControllerNodes)
    rows.push_back({"Vexo", kAddNetworkController, 121});
  // Rows come in the order of the supported models; a model without an entry in
  // kModelControllerRows adds none.
  for (int32_t model : SupportedDeviceModels())
    for (const ModelControllerRow &m : kModelControllerRows)
      if (m.model == model)
        rows.push_back({HwCoreNames[static_cast<size_t>(model)] ? HwCoreNames[static_cast<size_t>(model)] : "",
                        m.kind, m.picture});
  return rows;
}

bool RunAddCommDlg(Form *parent, int32_t &kind, bool allowControllers) {
  AddCommDlg dialog(parent, allowControllers);
  dialog.domodal();
  if (!dialog.accepted)
    return false;
  kind = dialog.kind;
  return true;
}
