/*
 * Collects parsed scripts into one set and looks resources up across them. Every way of adding
 * ends in AddScript, which parses into a separate object, compares it with the scripts already
 * held and keeps it whole or drops it whole. The disk and embedded variants differ only in where
 * the text and the files it names come from. ProgramResources holds one shared set, filled on its
 * first call.
 */
#include "platform/ResourceSet.h"

#include "platform/EmbeddedFiles.h"

#include <cstdio>
#include <cstring>

namespace {
bool ReadEmbedded(const std::string &name, std::vector<uint8_t> &bytes) {
  const EmbeddedFile *file = FindEmbeddedFile(name.c_str());
  if (!file)
    return false;
  bytes.assign(file->data, file->data + file->size);
  return true;
}

std::string Where(const std::string &file, int line) { return file + ":" + std::to_string(line); }
} // namespace

// Must run before the script joins scripts_, or each resource would find itself. It stops at the
// first clash and sets the error text. Repeats inside one script are left to the parser.
bool ResourceSet::Conflicts(const ResourceScript &script) {
  for (const DialogResource &d : script.dialogs)
    if (const DialogResource *old = FindDialog(d.id)) {
      // The strings made by Where last until the end of the whole statement, so their c_str()
      // pointers hold during the call.
      SetError("%s: dialog %d is defined already at %s", Where(d.file, d.line).c_str(), d.id,
               Where(old->file, old->line).c_str());
      return true;
    }
  for (const MenuResource &m : script.menus)
    if (const MenuResource *old = FindMenu(m.id)) {
      SetError("%s: menu %d is defined already at %s", Where(m.file, m.line).c_str(), m.id,
               Where(old->file, old->line).c_str());
      return true;
    }
  // Number and kind must both match, so icon 7 and bitmap 7 can coexist. Images, RCDATA and
  // strings store no line, so these messages name only the script.
  for (const ImageResource &i : script.images)
    if (FindImage(i.id, i.kind)) {
      SetError("%s: %s %d is defined already", script.file.c_str(), ImageKindName(i.kind),
               i.id);
      return true;
    }
  for (const RcDataResource &r : script.rcdata)
    if (FindRcData(r.id)) {
      SetError("%s: RCDATA %d is defined already", script.file.c_str(), r.id);
      return true;
    }
  for (const auto &entry : script.strings)
    if (FindString(entry.first)) {
      SetError("%s: string %d is defined already", script.file.c_str(), entry.first);
      return true;
    }
  return false;
}

bool ResourceSet::AddScript(const char *text, size_t length, const std::string &fileName,
                            const ResourceScript::FileReader &reader) {
  ClearError();
  auto script = std::make_unique<ResourceScript>();
  if (!script->Parse(text, length, fileName, reader)) {
    // Passed through "%s" because the text may quote script content containing percent signs.
    SetError("%s", script->ErrorText());
    return false;
  }
  if (Conflicts(*script))
    return false;
  // The set holds pointers to scripts, so resources found earlier keep their addresses when
  // scripts_ grows.
  scripts_.push_back(std::move(script));
  return true;
}

bool ResourceSet::AddScriptFile(const std::string &path) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes)) {
    SetError("%s: cannot read the script", path.c_str());
    return false;
  }
  return AddScript(reinterpret_cast<const char *>(bytes.data()), bytes.size(), path, ReadFileBytes);
}

bool ResourceSet::AddEmbeddedScript(const char *name) {
  const EmbeddedFile *file = FindEmbeddedFile(name);
  if (!file) {
    SetError("%s: no such embedded script", name ? name : "(null)");
    return false;
  }
  return AddScript(reinterpret_cast<const char *>(file->data), file->size, file->name, ReadEmbedded);
}

// Each add clears the error text, so failures are gathered in a local string; otherwise a good
// script after a bad one would hide the failure. Scripts that load stay in the set even when
// others fail.
bool ResourceSet::AddEmbeddedScripts() {
  std::string failures;
  for (const EmbeddedFile *file : ListEmbeddedFiles()) {
    size_t n = std::strlen(file->name);
    // The length test keeps the suffix pointer from starting before the name. The comparison is
    // case-sensitive.
    if (n < 3 || std::strcmp(file->name + n - 3, ".rc") != 0)
      continue;
    if (!AddEmbeddedScript(file->name)) {
      if (!failures.empty())
        failures += '\n';
      failures += ErrorText();
    }
  }
  // The clear matters when no name matched, since an older error would otherwise remain.
  if (failures.empty()) {
    ClearError();
    return true;
  }
  SetError("%s", failures.c_str());
  return false;
}

// Expands to a whole function body: the first script with a match answers, and null means none has
// one.
#define QUILLON_FIND_IN_SCRIPTS(call)                                                              \
  for (const auto &script : scripts_)                                                              \
    if (auto found = script->call)                                                                 \
      return found;                                                                                \
  return nullptr;

const DialogResource *ResourceSet::FindDialog(int32_t id) const { QUILLON_FIND_IN_SCRIPTS(FindDialog(id)) }
const MenuResource *ResourceSet::FindMenu(int32_t id) const { QUILLON_FIND_IN_SCRIPTS(FindMenu(id)) }
const ImageResource *ResourceSet::FindImage(int32_t id, ImageResource::Kind kind) const {
  QUILLON_FIND_IN_SCRIPTS(FindImage(id, kind))
}
const RcDataResource *ResourceSet::FindRcData(int32_t id) const { QUILLON_FIND_IN_SCRIPTS(FindRcData(id)) }
const std::string *ResourceSet::FindString(int32_t id) const { QUILLON_FIND_IN_SCRIPTS(FindString(id)) }
#undef QUILLON_FIND_IN_SCRIPTS

ResourceSet &ProgramResources() {
  static ResourceSet set;
  // The static initializer runs once, so a failed load is not retried and later calls return the
  // same set.
  static const bool loaded = [] {
    bool ok = set.AddEmbeddedScripts();
    if (!ok)
      std::fprintf(stderr, "resource scripts: %s\n", set.ErrorText());
    return ok;
  }();
  (void)loaded;
  return set;
}
