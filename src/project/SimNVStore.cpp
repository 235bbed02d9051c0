// The values files of a project's simulated devices.
#include "project/SimNVStore.h"

#include "base/MsgBase.h"
#include "base/ProgramFolders.h"
#include "base/RecordFiles.h"
#include "base/Sha256.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

namespace {

// File names stay well below the 255 bytes a folder entry may hold.
constexpr size_t kNVNameMaxLength = 160;
// A values file or the map is small; anything near this size is not one.
constexpr int64_t kLargestStoreFile = 1 << 24;
constexpr char kMapName[] = "map";
// The map's first line: this word and the digest of the project file.
constexpr char kMapFileWord[] = "file";
constexpr char kHex[] = "0123456789abcdef";

// Letters, digits and '-' stay; every other byte becomes "_XX". The output
// never holds '.', so pieces joined by '.' split back unambiguously.
void AppendNVNamePiece(std::string &out, const char *text) {
  static const char kUpperHex[] = "0123456789ABCDEF";
  for (const char *p = text ? text : ""; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '_';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 15];
    }
  }
}

std::string Hex(const uint8_t *bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

std::string HexOfText(const std::string &text) {
  return Hex(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

bool TextOfHex(const std::string &hex, std::string &out) {
  if (hex.size() % 2 != 0)
    return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const auto high = std::string_view(kHex).find(hex[i]);
    const auto low = std::string_view(kHex).find(hex[i + 1]);
    if (high == std::string_view::npos || low == std::string_view::npos)
      return false;
    out += static_cast<char>(high * 16 + low);
  }
  return true;
}

/// The first 16 hexadecimal digits of the digest of the bytes.
std::string ShortDigest(const std::string &bytes) {
  uint8_t digest[kSha256Size];
  Sha256(digest, bytes.data(), bytes.size());
  return Hex(digest, 8);
}

bool ReadWholeRecFile(const std::string &name, std::string &out) {
  const int64_t size = RecFileSize(name.c_str());
  if (size < 0 || size > kLargestStoreFile)
    return false;
  out.assign(static_cast<size_t>(size), '\0');
  return ReadRecFile(name.c_str(), out.data(), size, nullptr) == size;
}

bool CopyRecFile(const std::string &from, const std::string &to, const char **error) {
  std::string bytes;
  if (!ReadWholeRecFile(from, bytes)) {
    *error = "Cannot read file";
    return false;
  }
  return WriteRecFile(to.c_str(), bytes.data(), static_cast<int64_t>(bytes.size()), error);
}

} // namespace

std::string SimNVFileName(const char *controller, const char *comm, int32_t address) {
  std::string name = "SimNV.";
  AppendNVNamePiece(name, controller);
  name += '.';
  AppendNVNamePiece(name, comm);
  name += '.';
  name += std::to_string(address);
  if (name.size() <= kNVNameMaxLength)
    return name;
  // Very long names: a digest of the same pieces keeps them apart.
  uint8_t digest[kSha256Size];
  Sha256(digest, name.data(), name.size());
  return std::string("SimNV.h.").append(Hex(digest, kSha256Size));
}

SimNVStore::SimNVStore(std::string name, bool ofFile)
    : MsgBase("SimNVStore"), name_(std::move(name)), ofFile_(ofFile) {}

// A store of no file has nothing anyone can open again; one of a file
// keeps what the saved project reads.
SimNVStore::~SimNVStore() {
  if (!ofFile_) {
    DropFiles(nullptr);
    return;
  }
  const std::set<std::string> keep = SavedKeys();
  DropFiles(&keep);
}

std::shared_ptr<SimNVStore> SimNVStore::ForProject(const char *path) {
  if (!path || !*path)
    return std::shared_ptr<SimNVStore>(new SimNVStore(std::string("s").append(NewKey()), false));
  std::shared_ptr<SimNVStore> store(new SimNVStore(NameOfPath(path), true));
  store->ReadMap(path);
  return store;
}

// The same file reached by another way (a relative path, a link) is the
// same project.
std::string SimNVStore::NameOfPath(const char *path) {
  std::error_code failed;
  std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, failed), failed);
  if (failed)
    full = path;
  return std::string("p").append(ShortDigest(full.string()));
}

std::string SimNVStore::DigestOfFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return "";
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return in.bad() ? "" : ShortDigest(bytes);
}

std::string SimNVStore::NewKey() {
  std::random_device source;
  uint8_t bytes[8];
  for (uint8_t &b : bytes)
    b = static_cast<uint8_t>(source());
  return Hex(bytes, sizeof bytes);
}

std::string SimNVStore::KeyOfNames(const char *controller, const char *comm, int32_t address) {
  std::string names = controller ? controller : "";
  names += '\0';
  names += comm ? comm : "";
  names += '\0';
  names += std::to_string(address);
  return std::string("n").append(ShortDigest(names), 1);
}

std::string SimNVStore::FileNameOf(const std::string &name, const std::string &key) {
  return "SimNV." + name + "." + key;
}

std::string SimNVStore::FileName(const std::string &key) const { return FileNameOf(name_, key); }

std::string SimNVStore::SavedKey(const char *controller, const char *comm, int32_t address) const {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = saved_.find(Names(controller ? controller : "", comm ? comm : "", address));
  return found == saved_.end() ? std::string() : found->second;
}

void SimNVStore::TakeUpEarlierFile(const SimNVDevice &device) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string own = FileName(device.key);
  const std::string earlier = SimNVFileName(device.controller.c_str(), device.comm.c_str(), device.address);
  if (RecFileSize(own.c_str()) >= 0 || RecFileSize(earlier.c_str()) < 0)
    return;
  const char *error = nullptr;
  if (!CopyRecFile(earlier, own, &error)) {
    Msg(kLogW, "NV file %s not taken up: %s", earlier.c_str(), error);
    return;
  }
  DeleteRecFile(earlier.c_str(), nullptr);
}

// The map: "file <digest>", then one line per device, "<key> <address>
// <controller> <comm>", the names in hexadecimal so that any byte they hold
// reads back. A map without the first line (an earlier version's) is used.
void SimNVStore::ReadMap(const char *path) {
  std::string text;
  if (!ReadWholeRecFile(FileName(kMapName), text))
    return;
  std::istringstream lines(text);
  if (text.compare(0, sizeof kMapFileWord, std::string(kMapFileWord) + " ") == 0) {
    std::string word, digest;
    lines >> word >> digest;
    if (digest != DigestOfFile(path)) {
      Msg(kLogW, "NV map %s is not of the project file %s: its devices start afresh", FileName(kMapName).c_str(),
          path);
      return;
    }
  }
  std::string key, controllerHex, commHex, controller, comm;
  int32_t address = 0;
  while (lines >> key >> address >> controllerHex >> commHex) {
    if (!TextOfHex(controllerHex == "-" ? "" : controllerHex, controller) ||
        !TextOfHex(commHex == "-" ? "" : commHex, comm)) {
      Msg(kLogW, "NV map %s damaged: its devices start afresh", FileName(kMapName).c_str());
      saved_.clear();
      return;
    }
    saved_[Names(controller, comm, address)] = key;
  }
}

bool SimNVStore::WriteMap(const char *path, const std::vector<SimNVDevice> &devices, std::string &why) {
  const std::string digest = DigestOfFile(path);
  if (digest.empty()) {
    why = std::string("Cannot read the project file ").append(path ? path : "");
    return false;
  }
  std::map<Names, std::string> saved;
  std::string text = std::string(kMapFileWord) + " " + digest + "\n";
  for (const SimNVDevice &device : devices) {
    saved[Names(device.controller, device.comm, device.address)] = device.key;
    const std::string controller = HexOfText(device.controller);
    const std::string comm = HexOfText(device.comm);
    text += device.key + " " + std::to_string(device.address) + " " + (controller.empty() ? "-" : controller) +
            " " + (comm.empty() ? "-" : comm) + "\n";
  }
  const char *error = nullptr;
  if (!WriteRecFile(FileName(kMapName).c_str(), text.data(), static_cast<int64_t>(text.size()), &error)) {
    why = std::string(error ? error : "Cannot write file").append(" ").append(FileName(kMapName));
    Msg(kLogW, "NV map not written: %s", why.c_str());
    return false;
  }
  saved_ = std::move(saved);
  return true;
}

std::set<std::string> SimNVStore::SavedKeys() const {
  std::set<std::string> keys;
  for (const auto &[names, key] : saved_)
    keys.insert(key);
  return keys;
}

void SimNVStore::Opened(const std::vector<SimNVDevice> &devices) {
  std::lock_guard<std::mutex> hold(lock_);
  saved_.clear();
  for (const SimNVDevice &device : devices)
    saved_[Names(device.controller, device.comm, device.address)] = device.key;
}

void SimNVStore::DropFilesOf(const std::string &name, const std::set<std::string> *keep) {
  const std::string prefix = FileNameOf(name, "");
  std::error_code failed;
  std::vector<std::string> gone;
  for (const auto &entry : std::filesystem::directory_iterator(DataFolder(), failed)) {
    const std::string file = entry.path().filename().string();
    if (file.size() <= prefix.size() + 4 || file.compare(0, prefix.size(), prefix) != 0 ||
        file.compare(file.size() - 4, 4, ".bin") != 0)
      continue;
    const std::string key = file.substr(prefix.size(), file.size() - prefix.size() - 4);
    if (key == kMapName ? keep != nullptr : keep && keep->count(key))
      continue;
    gone.push_back(prefix + key);
  }
  for (const std::string &name : gone)
    DeleteRecFile(name.c_str(), nullptr);
}

bool SimNVStore::Saved(const char *path, const std::vector<SimNVDevice> &devices, std::string &why) {
  std::lock_guard<std::mutex> hold(lock_);
  ofFile_ = true;
  if (!WriteMap(path, devices, why))
    return false;
  const std::set<std::string> keys = SavedKeys();
  DropFiles(&keys);
  return true;
}

// Whatever an earlier project of that file kept goes: the file now holds
// this project.
bool SimNVStore::SavedAs(const char *path, const std::vector<SimNVDevice> &devices, std::string &why) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    const std::string to = NameOfPath(path);
    if (to != name_) {
      DropFilesOf(to, nullptr);
      for (const SimNVDevice &device : devices) {
        const std::string from = FileName(device.key);
        if (RecFileSize(from.c_str()) < 0)
          continue;
        const char *error = nullptr;
        if (!CopyRecFile(from, FileNameOf(to, device.key), &error))
          Msg(kLogW, "NV file %s not copied: %s", from.c_str(), error ? error : "");
      }
      // The store of no file has no one left to read it; the file left
      // keeps what its saved project reads.
      if (!ofFile_) {
        DropFiles(nullptr);
      } else {
        const std::set<std::string> keep = SavedKeys();
        DropFiles(&keep);
      }
      name_ = to;
      saved_.clear();
    }
  }
  return Saved(path, devices, why);
}
