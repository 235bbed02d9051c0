// VexoIntf: the maintenance interface of one network controller, over a
// connection processor (QNClientProcessor.h), directly or through the cloud:
// server start and stop, configuration and address settings, the clock,
// the status, and new firmware from a Motorola S-record file.
//
// Every operation sends one command and answers true when a reply arrived;
// otherwise false with *error the processor's reason (valid until the next
// operation).
#pragma once

#include <cstdint>

class AsyncProgressMonitor;
class QNClientProcessor;
struct CtrlStatusInfo;
struct DiVerereConfig;
struct NcIpSettings;

// The maintenance commands.
enum NcMaintenanceCommand : int32_t {
  kNcGetConfigFile = 14106,
  kNcSendConfigFile = 14107,
  kNcStartServer = 14108,
  kNcStopServer = 14109,
  kNcClearServerDef = 14110,
  kNcResetTime = 14111,
  kNcGetIPConfig = 14113,
  kNcSetIPConfig = 14114,
  kNcSetS19 = 14115,
};

inline constexpr uint32_t kNcMaintenanceVersion = 112;
inline constexpr uint32_t kNcFirmwareVersion = 100;
inline constexpr int32_t kNcMaintenanceWaitMs = 3000;
/// Firmware goes in parts of this many bytes, each waiting this long.
inline constexpr int32_t kNcFirmwarePartBytes = 3072;
inline constexpr int32_t kNcFirmwarePartWaitMs = 16000;
/// The closing request, which starts the loading into flash.
inline constexpr int32_t kNcFirmwareClosingPart = 999;
inline constexpr int32_t kNcFirmwareClosingWaitMs = 20000;
/// The application a controller's identity names.
inline constexpr const char kVexoApplicationName[] = "Vexo";

class VexoIntf {
public:
  /// Releases the processor.
  virtual ~VexoIntf() = default;
  virtual void SetAccessText(const char *text) = 0;
  /// The "value" field of the controller status record.
  virtual bool GetStatusValue(int64_t *value, const char **error) = 0;
  virtual bool StartServer(const char **error) = 0;
  /// Sends the image of the S-record file in parts of 3072 bytes, then the
  /// closing request. The monitor sees Progress (i, n + 1) after each part,
  /// the status "Loading new firmware into flash memory" and Progress
  /// (n + 1, n + 1); a part without reply gives Error (text, i, n + 1), and a
  /// file that does not load gives "invlaid filename" and Error (..., 0, 1).
  virtual bool LoadFirmware(const char *fileName, const char **error, AsyncProgressMonitor *monitor) = 0;
  virtual bool GetConfig(DiVerereConfig *config, const char **error) = 0;
  virtual bool SendConfig(const DiVerereConfig &config, const char **error) = 0;
  virtual bool GetAddressSettings(NcIpSettings *settings, const char **error) = 0;
  virtual bool SetAddressSettings(const NcIpSettings &settings, const char **error) = 0;
  virtual bool GetStatus(CtrlStatusInfo *status, const char **error) = 0;
  virtual bool ClearServerDef(const char **error) = 0;
  /// Sends the run-time clock's UTC now as eight i16: year, month, day of
  /// week, day, hour, minute, second, milliseconds.
  virtual bool SetClock(const char **error) = 0;
  virtual bool StopServer(const char **error) = 0;
};

/// Over a direct processor to host at GetNetControllerPort that expects
/// "Vexo". Owned by the caller.
VexoIntf *VexoIntfFactory(const char *host);
/// Over a cloud processor for the controller of that cloud name.
VexoIntf *VexoIntfCloudFactory(const char *controllerName);
/// Over the processor, which it takes.
VexoIntf *VexoIntfOver(QNClientProcessor *processor);
