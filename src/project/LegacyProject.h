// LegacyProject: the readers of project files of record version 706 and
// older, in which a project was one hosted controller with its comms (or a
// list of controllers and comms) and every definition had a simpler layout.
// They turn such a file into the current tree: "DefaultController" with
// comms, devices and blocks, plus the further controllers the file lists.
// Old content without a place in the current tree (old headers, stamps,
// device link lists, controller notes and passwords) is read past and
// dropped; nothing of it is logged.
//
// Every reader takes its fields from the reader it is given, opening nested
// records as the layouts say; an old header record precedes a controller,
// comm or device when that reader's own record version is 202 or above.
// None of them fails: missing bytes read as nothing, counts end where the
// bytes do.
#pragma once

#include "base/RefHolder.h"

#include <cstdint>

class COMMPortDef;
class COMMPortDefParent;
class CommDef;
class ControllerDef;
class DeviceDef;
class FncBlkDef;
class ProjectParent;
class pStreamReader;
struct ProjectData;

/// The highest project record version the legacy readers handle.
inline constexpr uint32_t kLastLegacyProjectVersion = 706;

/// Fills data from an old project record (its header already read): the
/// controllers are appended (each gets parent), the saved-by text becomes
/// "43x" and the home page is emptied; an old project has no pages, users or
/// images.
void ReadLegacyProject(pStreamReader &top, ProjectData &data, ProjectParent *parent);

/// An old controller entry of the reader: a network controller named by its
/// header, holding its own device (address 0) on its "InternalComm" after the
/// default "IO" device, and the comms the entry lists. Never empty.
RefHolder<ControllerDef> ReadOldController(pStreamReader &reader);

/// An old comm entry of the reader: a serial comm named by its header, its
/// devices and its port settings. Never empty.
RefHolder<CommDef> ReadOldComm(pStreamReader &reader);

/// The reader's next nested record as old port settings, for parent: the
/// port kind, serial port name, Modbus gateway and web-service gateway values,
/// with baud rate 19200 and time-out 500 ms. Never empty.
RefHolder<COMMPortDef> ReadOldPortSettings(pStreamReader &reader, COMMPortDefParent *parent);

/// An old device of the reader (header when due, then the device record
/// whose type is the model type), with its blocks, display list and notes.
/// Never empty.
RefHolder<DeviceDef> ReadOldDevice(pStreamReader &reader, uint8_t internalFlag);

/// The device record's next nested record as an old block; empty for a type
/// without a block (snapshot, unknown codes). With remap, the channels of
/// digital inputs move to the numbering of the current devices of model 10.
RefHolder<FncBlkDef> ReadOldBlock(pStreamReader &device, bool remap);

/// The channel an old digital input of a model-10 device has today: 13 to 112
/// move up by 100, 113 and above by 900, lower ones stay.
int32_t RemapOldInputChannel(int32_t channel);
