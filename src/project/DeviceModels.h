// Device models: the model type numbers with their names, groups, display
// editors and identification codes, the predicates that group models, the
// terminal labels of each model's I/O channels and the block tools each
// model accepts. Constant data and pure functions only.
#pragma once

#include <cstdint>

/// Model types with a meaning of their own elsewhere in the program.
enum DeviceModel : int32_t {
  kModelUnknown = 0,
  kModelRerov5A = 3,
  kModelRerov5PIR = 11,
  kModelNetDevPC = 14, ///< the I/O device a controller creates for itself
  kModelZozuv6 = 17,
  kModelMarlo6 = 19,
  kModelMBDev = 21, ///< a generic Modbus device
  kModelDunmore = 23,
  kModelSaberE = 26,
  kModelMarloE = 31,
  kModelThermocouple = 999, ///< accepted by CreateDeviceDef, no row in the tables
};
inline constexpr int32_t kDeviceModelCount = 32;

/// The model's full name ("Rerov5A" …); null outside 0 to 31.
const char *DeviceModelName(int32_t model);
/// The model's short name ("ABCD" …); null outside 0 to 31.
const char *DeviceModelShortName(int32_t model);

/// The model of the first identification row whose code equals the low 8
/// bits of code; 0 when none does.
int32_t DeviceTypeFromIdent(int32_t code);
/// The code of the first identification row of the model; 0 when it has none.
int32_t IdentFromDeviceType(int32_t model);
/// The icon group: 2 for models 0, 1, 2 and 21; 1 for the thermostats and the
/// controller's own device; 0 for the others (and outside 0 to 31).
int32_t DeviceTypeGroup(int32_t model);
/// The system's own programmable devices: 19, 20 and 22 to 31.
bool IsProgrammableDeviceType(int32_t model);
/// The ESP32 family: 26 to 29 and 31.
bool IsKelvarDeviceType(int32_t model);
/// Either of the two above.
bool IsProgrammableDeviceType2(int32_t model);
/// 2 for the segment-display thermostats, 1 for the touch displays, 3 for
/// model 30, else 0.
int32_t DisplayEditorKind(int32_t model);

inline constexpr int kIOLabelModels = 30;  ///< model types 3 to 32
inline constexpr int kIOLabelKinds = 4;    ///< AI, AO, DI, DO
inline constexpr int kIOLabelChannels = 50;
/// The terminal label of an I/O channel ([model - 3][block type - 1][channel]);
/// null for an empty slot or an index outside the table.
const char *IOBlockLabel(int modelIndex, int kindIndex, int channel);

inline constexpr int32_t kFirstBlockToolId = 9001;
inline constexpr int kBlockToolCount = 42;
/// Whether the program editor offers block tool index tool (command id -
/// 9001) on a device of the model; false outside the table.
bool IsBlockTypeAllowed(int32_t model, int32_t tool);

/// "%s%d" of base and n into buffer (at most size - 1 characters); returns buffer.
char *MakeNumberedName(char *buffer, int size, const char *base, int n);
