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
#include <utility>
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

// The keys SimNVHold holds, each as often as it is held.
std::mutex theHeldSimNVKeysLock;
std::multiset<std::string> theHeldSimNVKeys;

std::set<std::string> HeldSimNVKeys() {
  const std::lock_guard<std::mutex> hold(theHeldSimNVKeysLock);
  return std::set<std::string>(theHeldSimNVKeys.begin(), theHeldSimNVKeys.end());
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

SimNVStore::SimNVStore(std::string name, std::string path)
    : MsgBase("SimNVStore"), name_(std::move(name)), path_(std::move(path)) {}

// A store of no file has nothing anyone can open again; one of a file
// keeps what its file on disk reads, whoever saved it last.
SimNVStore::~SimNVStore() {
  if (path_.empty()) {
    DropFiles(nullptr);
    return;
  }
  const std::set<std::string> keep = KeysOnDisk();
  DropFiles(&keep);
}

SimNVHold::SimNVHold(std::set<std::string> keys) : keys_(std::move(keys)) {
  const std::lock_guard<std::mutex> hold(theHeldSimNVKeysLock);
  theHeldSimNVKeys.insert(keys_.begin(), keys_.end());
}

SimNVHold::~SimNVHold() {
  const std::lock_guard<std::mutex> hold(theHeldSimNVKeysLock);
  for (const std::string &key : keys_)
    theHeldSimNVKeys.erase(theHeldSimNVKeys.find(key));
}

std::shared_ptr<SimNVStore> SimNVStore::ForProject(const char *path) {
  if (!path || !*path)
    return std::shared_ptr<SimNVStore>(new SimNVStore(std::string("s").append(NewKey()), std::string()));
  std::shared_ptr<SimNVStore> store(new SimNVStore(NameOfPath(path), path));
  std::vector<MapPart> parts;
  if (!store->ReadMapOf(store->name_, parts))
    return store;
  if (const MapPart *part = PartFor(parts, DigestOfFile(path)))
    store->saved_ = part->keys;
  else
    store->Msg(kLogW, "NV map %s is not of the project file %s: its devices start afresh",
               store->FileName(kMapName).c_str(), path);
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

// The map: for each digest of the project file's bytes it has keys for, a
// line "file <digest>" and then one line per device, "<key> <address>
// <controller> <comm>", the names in hexadecimal so that any byte they hold
// reads back. An earlier version's map, without the first line, is used for
// any bytes, and so is the part of "file -" that stands for it.
bool SimNVStore::ReadMapOf(const std::string &name, std::vector<MapPart> &parts) {
  parts.clear();
  std::string text;
  const std::string mapName = FileNameOf(name, kMapName);
  if (!ReadWholeRecFile(mapName, text))
    return false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first))
      continue;
    if (first == kMapFileWord) {
      MapPart part;
      words >> part.digest;
      part.anyBytes = part.digest == "-";
      if (part.anyBytes)
        part.digest.clear();
      parts.push_back(std::move(part));
      continue;
    }
    if (parts.empty())
      parts.push_back(MapPart{std::string(), true, {}});
    std::string controllerHex, commHex, controller, comm;
    int32_t address = 0;
    if (!(words >> address >> controllerHex >> commHex) ||
        !TextOfHex(controllerHex == "-" ? "" : controllerHex, controller) ||
        !TextOfHex(commHex == "-" ? "" : commHex, comm)) {
      Msg(kLogW, "NV map %s damaged: its devices start afresh", mapName.c_str());
      parts.clear();
      return false;
    }
    parts.back().keys[Names(controller, comm, address)] = first;
  }
  return !parts.empty();
}

bool SimNVStore::WriteMapOf(const std::string &name, const std::vector<MapPart> &parts, std::string &why) {
  std::string text;
  for (const MapPart &part : parts) {
    text += std::string(kMapFileWord) + " " + (part.anyBytes ? std::string("-") : part.digest) + "\n";
    for (const auto &[names, key] : part.keys) {
      const std::string controller = HexOfText(std::get<0>(names));
      const std::string comm = HexOfText(std::get<1>(names));
      text += key + " " + std::to_string(std::get<2>(names)) + " " + (controller.empty() ? "-" : controller) + " " +
              (comm.empty() ? "-" : comm) + "\n";
    }
  }
  const std::string mapName = FileNameOf(name, kMapName);
  const char *error = nullptr;
  if (!WriteRecFile(mapName.c_str(), text.data(), static_cast<int64_t>(text.size()), &error)) {
    why = std::string(error ? error : "Cannot write file").append(" ").append(mapName);
    Msg(kLogW, "NV map not written: %s", why.c_str());
    return false;
  }
  return true;
}

const SimNVStore::MapPart *SimNVStore::PartFor(const std::vector<MapPart> &parts, const std::string &digest) {
  const MapPart *any = nullptr;
  for (const MapPart &part : parts) {
    if (!part.anyBytes && !digest.empty() && part.digest == digest)
      return &part;
    if (part.anyBytes && !any)
      any = &part;
  }
  return any;
}

std::set<std::string> SimNVStore::KeysOnDisk() {
  std::set<std::string> keys;
  std::vector<MapPart> parts;
  const bool read = ReadMapOf(name_, parts);
  for (const MapPart &part : parts)
    for (const auto &[names, key] : part.keys)
      keys.insert(key);
  if (!read || !PartFor(parts, DigestOfFile(path_.c_str()))) {
    const std::set<std::string> opened = SavedKeys();
    keys.insert(opened.begin(), opened.end());
  }
  return keys;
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

void SimNVStore::DropFilesOf(const std::string &name, const std::set<std::string> *keep, bool keepHeld) {
  const std::string prefix = FileNameOf(name, "");
  const std::set<std::string> held = keepHeld ? HeldSimNVKeys() : std::set<std::string>();
  std::error_code failed;
  std::vector<std::string> gone;
  for (const auto &entry : std::filesystem::directory_iterator(DataFolder(), failed)) {
    const std::string file = entry.path().filename().string();
    if (file.size() <= prefix.size() + 4 || file.compare(0, prefix.size(), prefix) != 0 ||
        file.compare(file.size() - 4, 4, ".bin") != 0)
      continue;
    const std::string key = file.substr(prefix.size(), file.size() - prefix.size() - 4);
    if (key == kMapName ? keep != nullptr : (keep && keep->count(key)) || held.count(key))
      continue;
    gone.push_back(prefix + key);
  }
  for (const std::string &name : gone)
    DeleteRecFile(name.c_str(), nullptr);
}

// The file's store may already keep files for its project (an earlier
// project saved there): those of its keys stay as they are until the file
// is replaced. A file that cannot be copied fails the save: the new file
// would open without the values.
bool SimNVStore::Saving(const char *path, const uint8_t *bytes, size_t size, const std::vector<SimNVDevice> &devices,
                        std::string &why) {
  std::lock_guard<std::mutex> hold(lock_);
  auto pending = std::make_unique<Pending>();
  pending->path = path ? path : "";
  pending->name = NameOfPath(path);
  pending->part.digest = ShortDigest(std::string(reinterpret_cast<const char *>(bytes), size));
  for (const SimNVDevice &device : devices)
    pending->part.keys[Names(device.controller, device.comm, device.address)] = device.key;
  std::vector<MapPart> parts{pending->part};
  std::vector<MapPart> onDisk;
  pending->hadMap = ReadWholeRecFile(FileNameOf(pending->name, kMapName), pending->map);
  if (pending->hadMap && ReadMapOf(pending->name, onDisk))
    if (const MapPart *now = PartFor(onDisk, DigestOfFile(path));
        now && (now->anyBytes || now->digest != pending->part.digest))
      parts.push_back(*now);
  if (pending->name != name_) {
    pending->carried = HeldSimNVKeys();
    for (const SimNVDevice &device : devices)
      pending->carried.insert(device.key);
    std::set<std::string> keptThere;
    for (size_t i = 1; i < parts.size(); ++i)
      for (const auto &[names, key] : parts[i].keys)
        keptThere.insert(key);
    for (const std::string &key : pending->carried) {
      const std::string from = FileName(key);
      if (keptThere.count(key) || RecFileSize(from.c_str()) < 0)
        continue;
      const char *error = nullptr;
      if (!CopyRecFile(from, FileNameOf(pending->name, key), &error)) {
        why = std::string(error ? error : "Cannot write file").append(" ").append(FileNameOf(pending->name, key));
        DropCopies(*pending);
        return false;
      }
      pending->copied.insert(key);
    }
  }
  if (!WriteMapOf(pending->name, parts, why)) {
    DropCopies(*pending);
    return false;
  }
  pending_ = std::move(pending);
  return true;
}

void SimNVStore::DropCopies(const Pending &pending) {
  for (const std::string &copied : pending.copied)
    DeleteRecFile(FileNameOf(pending.name, copied).c_str(), nullptr);
}

void SimNVStore::Saved() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!pending_)
    return;
  const std::unique_ptr<Pending> pending = std::move(pending_);
  if (pending->name != name_) {
    // Copied again with the lock held: what the plants wrote since goes
    // along, and from here on they write to the file's store.
    for (const std::string &key : pending->carried) {
      const std::string from = FileName(key);
      const char *error = nullptr;
      if (RecFileSize(from.c_str()) >= 0 && !CopyRecFile(from, FileNameOf(pending->name, key), &error))
        Msg(kLogW, "NV file %s not copied: %s", from.c_str(), error ? error : "");
    }
    // The store of no file has no one left to read it; the file left
    // keeps what its saved project reads.
    if (path_.empty()) {
      DropFiles(nullptr);
    } else {
      const std::set<std::string> keep = KeysOnDisk();
      DropFiles(&keep);
    }
    name_ = pending->name;
  }
  path_ = pending->path;
  saved_ = pending->part.keys;
  std::string why;
  WriteMapOf(name_, {pending->part}, why);
  const std::set<std::string> keys = SavedKeys();
  DropFiles(&keys);
}

void SimNVStore::NotSaved() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!pending_)
    return;
  const std::unique_ptr<Pending> pending = std::move(pending_);
  DropCopies(*pending);
  const std::string mapName = FileNameOf(pending->name, kMapName);
  const char *error = nullptr;
  if (!pending->hadMap)
    DeleteRecFile(mapName.c_str(), nullptr);
  else if (!WriteRecFile(mapName.c_str(), pending->map.data(), static_cast<int64_t>(pending->map.size()), &error))
    Msg(kLogW, "NV map %s not put back: %s", mapName.c_str(), error ? error : "");
}
