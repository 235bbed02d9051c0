// FerrantProgramFile: the exported program file of the upload job (".BIN":
// one record of type 3025, version 100, whose body is one blob holding a
// project as the project manager keeps it in memory), and the devices it
// offers: those of every controller, comm and device whose definition flag
// byte is zero, each labelled for the "Device Type" list.
#pragma once

#include "defs/Cord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ProjectMgr;

inline constexpr uint32_t kProgramFileType = 3025;
inline constexpr uint32_t kProgramFileVersion = 100;

/// The project blob of a program file's bytes; false with "invalid file def"
/// (type), "invalid file ver" (version) or "invalid file data" (a blob that
/// does not fit the record).
bool ReadProgramFileBlob(const uint8_t *bytes, size_t size, std::vector<uint8_t> &blob, std::string &error);
/// A program file's bytes around a project blob.
std::vector<uint8_t> ProgramFileBytes(const std::vector<uint8_t> &blob);

/// Reads the file and loads its project into project; false with the
/// reason (the file's, or the project manager's text).
bool LoadProgramFile(const std::string &path, ProjectMgr &project, std::string &error);
/// The check of the file chooser: the reasons start "Cannot open file, " for
/// a record that is not a program file, and a loaded project must offer a
/// device of "DefaultController" ("The project does not contain any
/// compatible devices").
bool CheckProgramFile(const std::string &path, ProjectMgr &project, std::string &error);

struct ProgramDevice {
  Cord cord;
  std::string label;
};
/// The offered devices in project order: "%s/%s" of controller and device
/// name (no controller for "DefaultController"), with "(address)" added to a
/// blank name or to a name that another device of the controller shares.
std::vector<ProgramDevice> ProgramFileDevices(ProjectMgr &project);
