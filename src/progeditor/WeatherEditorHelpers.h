// The editor helpers of the weather blocks: the location, the quantity (and
// the forecast period) with their format presets, and the validation of the
// location against the cloud weather service, which also shows the present
// value and its time. Each comes first in its editor's list: it sees the
// close commands before the common helper (to ask about a location never
// validated) and passes the common helper's own selections on.
#pragma once

#include "blocks/WVFncBlkDef.h"
#include "cloud/ConnectionsParent.h"
#include "progeditor/BlkEditor.h"

#include <cstdint>

/// Base of the two: the location, validation and close check over the
/// location text and validated flag of either block.
class WeatherEditorHlp : public EditorHelper, public ConnectionsParent {
public:
  bool Action(int32_t id) override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;

  // ---- ConnectionsParent ----
  SHPSocket *Connect_SHP(const char *host, int32_t port, const char **error) override;
  UdpSocket *CreateUdpSocket(int32_t localPort) override;

protected:
  /// The block's location text and validated flag, null without a block.
  virtual char *Location() = 0;
  virtual uint8_t *Validated() = 0;
  /// Asks for the present value with the client; false with the status.
  virtual bool Fetch(class CloudWeatherClient &client, class StatusResult &status, std::string &value,
                     uint64_t &stamp) = 0;
  /// The value display (kWvValue or kWfvValue).
  virtual int32_t ValueDisplay() const = 0;
  /// Writes the format into the common helper's format controls.
  void ShowFormat(const ValueFormat &format);
  /// True for a selection the common helper takes.
  static bool IsCommonSelection(int32_t id);

private:
  void Validate();
};

class WVFncBlkEditorHlp : public WeatherEditorHlp {
public:
  void Attach(FncBlkDef &block) override;
  void Show() override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

protected:
  char *Location() override { return block_ ? block_->Location : nullptr; }
  uint8_t *Validated() override { return block_ ? &block_->Option : nullptr; }
  bool Fetch(CloudWeatherClient &client, StatusResult &status, std::string &value, uint64_t &stamp) override;
  int32_t ValueDisplay() const override { return blockeditor::kWvValue; }

private:
  WVFncBlkDef *block_ = nullptr;
};

class WFVFncBlkEditorHlp : public WeatherEditorHlp {
public:
  void Attach(FncBlkDef &block) override;
  void Show() override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

protected:
  char *Location() override { return block_ ? block_->Location : nullptr; }
  uint8_t *Validated() override { return block_ ? &block_->Option : nullptr; }
  bool Fetch(CloudWeatherClient &client, StatusResult &status, std::string &value, uint64_t &stamp) override;
  int32_t ValueDisplay() const override { return blockeditor::kWfvValue; }

private:
  WFVFncBlkDef *block_ = nullptr;
};

/// The quantities' texts and the condition texts.
extern const char *const kWeatherQuantities[10];
extern const char *const kForecastQuantities[8];
extern const char *const kForecastPeriods[4];
/// The condition text of a code; "Unknown" outside 0 … 9.
const char *WeatherConditionText(int32_t code);
