// The MQTT publish settings dialog of an ESP32 controller.
#include "esp32dialogs/EspMqttSettingsDlg.h"

#include "base/TextHelpers.h"
#include "esp32dialogs/EspDialogText.h"
#include "esp32rt/EspControllerRT.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "project/ControllerDef.h"

#include <memory>
#include <string>

namespace {

constexpr int32_t kMqttCloudNameSize = 256;
constexpr char kNoPickerText[] = "The point picker is not available in this program.";

// The static is built on first use, so a picker can be installed whatever order the libraries
// initialize in. Returning a reference lets SetRecListPicker replace it in place.
RecListPicker &InstalledPicker() {
  static RecListPicker picker;
  return picker;
}

const EditItemDef kMqttBrokerDef(kMqttBrokerEdit, EditItemDef::kReportEveryChange);
const EditItemDef kMqttPortDef(kMqttPortEdit, EditItemDef::kReportEveryChange);
const EditItemDef kMqttUserDef(kMqttUserEdit, EditItemDef::kReportEveryChange);
const EditItemDef kMqttPasswordDef(kMqttPasswordEdit, EditItemDef::kReportEveryChange);
const EditItemDef kMqttTopicDef(kMqttTopicEdit, EditItemDef::kReportEveryChange);
const ItemDef *const kMqttSettingsDefs[] = {&kMqttBrokerDef, &kMqttPortDef,  &kMqttUserDef,
                                            &kMqttPasswordDef, &kMqttTopicDef, nullptr};

// Edits work on copies, points_ and settings_, taken from the definition when the dialog opens.
// Apply writes both back together; Cancel drops them, so the definition stays as it was.
class EspMqttSettingsDlg final : public Form {
public:
  EspMqttSettingsDlg(Form *parent, ControllerDef &controller, const char *cloudName)
      : Form(kEspMqttSettingsDialogId, kMqttSettingsDefs, parent, true), controller_(controller),
        cloudName_(cloudName), points_(controller.GetPublishedPoints()), settings_(controller.GetMqttSettings()) {
    enable(kMqttApplyButton, false);
    settext(kMqttBrokerEdit, settings_.Broker);
    setnum(kMqttPortEdit, settings_.Port);
    settext(kMqttUserEdit, settings_.UserName);
    settext(kMqttPasswordEdit, settings_.Password);
    // The cloud name stands in for a blank base topic; it is only shown.
    settext(kMqttTopicEdit, TopicBase());
    ShowPointCount();
  }

  bool Confirmed() const { return result_ == 1; }

  bool Action(int32_t id) override {
    switch (id) {
    case kMqttPointsButton:
      PickPoints();
      break;
    case kMqttApplyButton:
      // A blank broker is refused before anything is written, and the dialog stays open with the
      // other edits kept.
      if (IsBlankText(settings_.Broker)) {
        ErrorDialog("Error", "Broker is a mandatory field", this, kMqttBrokerEdit);
        break;
      }
      result_ = 1;
      controller_.SetMqttSettings(settings_);
      controller_.SetPublishedPoints(points_, true);
      close();
      break;
    case 2:
      close();
      break;
    default:
      break;
    }
    return true;
  }

  // Text edits pick a destination in settings_ and share the bounded copy below; the port is
  // converted at once and leaves field null, so an emptied port edit stores 0. An id not listed
  // returns early without enabling Apply.
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    char *field = nullptr;
    switch (id) {
    case kMqttBrokerEdit: field = settings_.Broker; break;
    case kMqttUserEdit: field = settings_.UserName; break;
    case kMqttPasswordEdit: field = settings_.Password; break;
    case kMqttTopicEdit: field = settings_.BaseTopic; break;
    case kMqttPortEdit: settings_.Port = TextToInt(value->text()); break;
    default: return true;
    }
    if (field)
      SafeStrCopy(field, value->text(), MqttSettings::kTextSize);
    enable(kMqttApplyButton, true);
    return true;
  }

private:
  // Looks at the topic as currently typed, so the picker gets an edited topic before it is
  // applied. The pointer refers into this dialog's members and must not be kept beyond it.
  const char *TopicBase() const {
    return IsBlankText(settings_.BaseTopic) ? cloudName_.c_str() : settings_.BaseTopic;
  }

  void ShowPointCount() {
    const std::string text = std::to_string(points_.size()) + " Points";
    settext(kMqttPointCount, text.c_str());
  }

  // The picker starts from the points the definition holds.
  void PickPoints() {
    const RecListPicker &picker = InstalledPicker();
    if (!picker) {
      ErrorDialog("Error", kNoPickerText, this, kMqttPointsButton);
      return;
    }
    // The picker gets a local copy, so whatever it changes before a cancel is dropped. As the list
    // comes from the definition and not from points_, a second pick before Apply does not start
    // from the first one's result.
    CordList points = controller_.GetPublishedPoints();
    if (!picker(*this, controller_, points, kRecListTopicMode, TopicBase()))
      return;
    // The picked list replaces the former one rather than adding to it: two points held and one
    // picked gives "1 Points".
    points_ = std::move(points);
    ShowPointCount();
    enable(kMqttApplyButton, true);
  }

  ControllerDef &controller_;
  std::string cloudName_;
  CordList points_;
  MqttSettings settings_;
  uint8_t result_ = 0;
};

} // namespace

void SetRecListPicker(RecListPicker picker) { InstalledPicker() = std::move(picker); }

bool HaveRecListPicker() { return static_cast<bool>(InstalledPicker()); }

bool RunEspMqttSettingsDlg(Form *parent, EspControllerRT &rt, ControllerDef &controller) {
  char cloudName[kMqttCloudNameSize] = {};
  const char *error = nullptr;
  // The name is needed before the form is built, as its constructor may show it as the topic. A
  // failure therefore returns before any dialog opens or the definition is touched.
  if (!rt.GetCloudName(cloudName, sizeof cloudName, &error)) {
    ErrorDialog("Error", error ? error : "", parent, 0);
    return false;
  }
  auto dialog = std::make_unique<EspMqttSettingsDlg>(parent, controller, cloudName);
  dialog->domodal();
  return dialog->Confirmed();
}
