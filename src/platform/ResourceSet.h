// ResourceSet: every resource script a program carries, searched by id. It
// stands where the running program's module stands for resource loads: the
// forms framework loads every dialog, menu, icon, bitmap and text through it.
#pragma once

#include "base/ErrorHandler.h"
#include "platform/ResourceScript.h"

#include <memory>
#include <string>
#include <vector>

class ResourceSet : public ErrorHandler {
public:
  /// Parses a script and adds its resources. A resource whose id another
  /// script of the set already defines is an error ("file:line: ..."); the
  /// script is then left out whole.
  bool AddScript(const char *text, size_t length, const std::string &fileName,
                 const ResourceScript::FileReader &reader);
  /// Adds a script file from disk; the files it names are read beside it.
  bool AddScriptFile(const std::string &path);
  /// Adds an embedded script (EmbeddedFiles.h); the files it names must be
  /// embedded beside it.
  bool AddEmbeddedScript(const char *name);
  /// Adds every embedded file whose name ends in ".rc". Answers false when
  /// any of them failed; the error text then lists every failure, one a line.
  bool AddEmbeddedScripts();

  const DialogResource *FindDialog(int32_t id) const;
  const MenuResource *FindMenu(int32_t id) const;
  const ImageResource *FindImage(int32_t id, ImageResource::Kind kind) const;
  const RcDataResource *FindRcData(int32_t id) const;
  const std::string *FindString(int32_t id) const;

  /// The scripts in the order they were added.
  const std::vector<std::unique_ptr<ResourceScript>> &Scripts() const { return scripts_; }

private:
  bool Conflicts(const ResourceScript &script);

  std::vector<std::unique_ptr<ResourceScript>> scripts_;
};

/// The running program's resources. On first use every embedded script is
/// added; a failure is written to standard error and kept in the set's error
/// text (tests check it stays empty).
ResourceSet &ProgramResources();
