// The network controller's project-transfer, reboot and recording commands.
#include "nodepages/ControllerDefIdent.h"

namespace netident {

bool ControllerDefIdent::AskSendHistoryFirst() { return true; }
void ControllerDefIdent::Reboot() {}
void ControllerDefIdent::SendProject() {}
void ControllerDefIdent::RetrieveProject() {}
void ControllerDefIdent::SyncAllDevices() {}
void ControllerDefIdent::ReadHistSettings() {}
void ControllerDefIdent::ApplyHistSettings() {}
void ControllerDefIdent::ManageHistNames() {}
void ControllerDefIdent::HistoryHelp() {}
void ControllerDefIdent::StartRecording() {}
void ControllerDefIdent::StopRecording() {}
void ControllerDefIdent::SendHistoryNow() {}
bool ControllerDefIdent::HistSettingsUnchanged() { return true; }
bool ControllerDefIdent::CheckCloudLogin() { return true; }
bool ControllerDefIdent::RegisterHistUsage() { return true; }

} // namespace netident
