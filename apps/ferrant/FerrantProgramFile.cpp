/*
 * Wraps a project blob in a typed, versioned record, unwraps it again, and lists the devices of a
 * loaded project that can be picked. Reading goes in stages: file bytes, type and version,
 * length-checked blob, project load; the first stage that fails sets the error text and ends the
 * path. The plain load and the file chooser's check share these stages, but the check rewords the
 * record errors and also wants a device with flag zero under the default controller. The device
 * list reads nothing from disk, so it needs a project loaded beforehand.
 */
#include "ferrant/FerrantProgramFile.h"

#include "base/FileServices.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

namespace {

// A null or empty name counts as blank, as does one of spaces and tabs alone. ProgramFileDevices
// uses this to decide that a label needs the address.
bool IsBlankName(const char *name) {
  for (const char *c = name ? name : ""; *c; ++c)
    if (*c != ' ' && *c != '\t')
      return false;
  return true;
}

bool LoadBlob(const std::vector<uint8_t> &blob, ProjectMgr &project, std::string &error) {
  const char *text = nullptr;
  // The size is tested first because the cast to int32_t below could not hold a larger one. In
  // that case the load is skipped, text stays null and the general message is used.
  if (blob.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
      !project.LoadFromMemory(blob.data(), static_cast<int32_t>(blob.size()), &text)) {
    error = text && *text ? text : "Cannot load the project";
    return false;
  }
  return true;
}

} // namespace

bool ReadProgramFileBlob(const uint8_t *bytes, size_t size, std::vector<uint8_t> &blob, std::string &error) {
  blob.clear();
  if (!bytes || size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    error = "invalid file def";
    return false;
  }
  pStreamReader record(bytes, static_cast<int32_t>(size));
  if (record.IsEmpty() || record.Type() != kProgramFileType) {
    error = "invalid file def";
    return false;
  }
  if (record.Version() != kProgramFileVersion) {
    error = "invalid file ver";
    return false;
  }
  int32_t length = 0;
  // The negative test keeps a damaged length out of the copy below. A length shorter than the rest
  // of the record is accepted and the extra bytes are ignored.
  if (!record.GetInt32(&length) || length < 0 || length > record.Remaining()) {
    error = "invalid file data";
    return false;
  }
  // The blob is a copy, so it stays valid after the caller's bytes are gone.
  blob.assign(record.Next(), record.Next() + length);
  return true;
}

std::vector<uint8_t> ProgramFileBytes(const std::vector<uint8_t> &blob) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(static_cast<int32_t>(blob.size()) + 64));
  {
    // The inner block destroys the writer before the stream's bytes are copied out below, so
    // anything it does on destruction is already in them.
    pStreamWriter record(stream.get(), kProgramFileType, kProgramFileVersion);
    record.PutInt32(static_cast<int32_t>(blob.size()));
    record.Write(blob.data(), static_cast<int32_t>(blob.size()));
  }
  return std::vector<uint8_t>(stream->Data(), stream->Data() + stream->StreamSize());
}

bool LoadProgramFile(const std::string &path, ProjectMgr &project, std::string &error) {
  std::vector<uint8_t> bytes, blob;
  if (!ReadFileBytes(path.c_str(), bytes)) {
    error = "invalid file def";
    return false;
  }
  return ReadProgramFileBlob(bytes.data(), bytes.size(), blob, error) && LoadBlob(blob, project, error);
}

bool CheckProgramFile(const std::string &path, ProjectMgr &project, std::string &error) {
  std::vector<uint8_t> bytes, blob;
  if (!ReadFileBytes(path.c_str(), bytes)) {
    error = "Cannot open file, Invalid file def";
    return false;
  }
  if (!ReadProgramFileBlob(bytes.data(), bytes.size(), blob, error)) {
    // The match is on the exact texts set by ReadProgramFileBlob. A text changed there and not
    // here would be reported as invalid file data.
    error = error == "invalid file ver" ? "Cannot open file, Invalid file ver"
            : error == "invalid file def" ? "Cannot open file, Invalid file def"
                                          : "Cannot open file, Invalid file data";
    return false;
  }
  if (!LoadBlob(blob, project, error))
    return false;
  // By now project holds the file's contents, even if the search below finds nothing. One device
  // with flag zero is enough, and devices of other controllers do not count.
  const int32_t index = project.FindController(kDefaultControllerName);
  if (ControllerDef *controller = index >= 0 ? project.GetController(index) : nullptr)
    for (int32_t c = 0; c < controller->CommCount(); ++c)
      if (CommDef *comm = controller->GetComm(c))
        for (int32_t d = 0; d < comm->DeviceCount(); ++d)
          if (DeviceDef *device = comm->GetDevice(d); device && device->GetFlag() == 0)
            return true;
  error = "The project does not contain any compatible devices";
  return false;
}

std::vector<ProgramDevice> ProgramFileDevices(ProjectMgr &project) {
  std::vector<ProgramDevice> offered;
  for (int32_t i = 0; i < project.ControllerCount(); ++i) {
    ControllerDef *controller = project.GetController(i);
    if (!controller)
      continue;
    std::vector<DeviceDef *> devices;
    // Names are counted over all comms of the controller before a label is built, because the
    // first of two equal names needs its address as well. Devices with a nonzero flag are not
    // counted, so they cause no suffix.
    std::map<std::string, int> sameName;
    for (int32_t c = 0; c < controller->CommCount(); ++c)
      if (CommDef *comm = controller->GetComm(c))
        for (int32_t d = 0; d < comm->DeviceCount(); ++d)
          if (DeviceDef *device = comm->GetDevice(d); device && device->GetFlag() == 0) {
            devices.push_back(device);
            ++sameName[device->GetName() ? device->GetName() : ""];
          }
    const char *controllerName = controller->GetName() ? controller->GetName() : "";
    const bool prefixed = std::strcmp(controllerName, kDefaultControllerName) != 0;
    for (DeviceDef *device : devices) {
      const std::string name = device->GetName() ? device->GetName() : "";
      ProgramDevice entry;
      device->GetDeviceCord(entry.cord);
      if (prefixed) {
        entry.label.append(controllerName);
        entry.label.push_back('/');
      }
      entry.label.append(name);
      // Two devices "Room" at addresses 1 and 2 become "Room(1)" and "Room(2)", and a blank name
      // at address 3 becomes "(3)".
      if (IsBlankName(name.c_str()) || sameName[name] > 1) {
        // The longest 32-bit value, "(-2147483648)", takes 13 characters and a terminator, so 16
        // are enough.
        char address[16];
        std::snprintf(address, sizeof address, "(%d)", device->GetAddress());
        entry.label.append(address);
      }
      offered.push_back(std::move(entry));
    }
  }
  return offered;
}
