// Serial port names on this platform: how a port name of the settings
// ("COM3", "ttyUSB0", "/dev/ttyACM0") becomes a device path, and the list of
// ports a user may pick from.
//
// A name is looked up in this order:
//   1. a name given to SetCommPortPath, or in the environment variable
//      QUILLON_SERIAL_PORTS as "NAME=PATH" entries separated by ';' (names
//      compared without regard to case);
//   2. a name that starts with '/' is the path itself;
//   3. "COMn" (n from 1) is /dev/ttyS(n-1);
//   4. anything else is a device under /dev ("ttyUSB0" is /dev/ttyUSB0).
// The Windows device prefix "\\.\" in front of a name is dropped first.
#pragma once

class NameList;

/// Writes the device path of the port name into path (cut to size - 1
/// characters; at most 255 are used). Returns path.
char *CommPortDevicePath(const char *name, char *path, int size);

/// Maps a port name to a device path for the rest of the process, ahead of
/// the environment; a null or empty path removes the name's own mapping.
void SetCommPortPath(const char *name, const char *path);

/// The ports that exist: first every mapped name whose device exists, in the
/// order mapped, then the device paths of devDir's entries ttyS*, ttyUSB* and
/// ttyACM*, sorted ("/dev" when devDir is null). A new list the caller owns.
NameList *ListSerialPorts(const char *devDir = nullptr);
