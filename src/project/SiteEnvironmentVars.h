// SiteEnvironmentVars: the program-wide service that loads the site
// environment variable file and substitutes its variables into texts (see
// SiteVariables.h for the file and the references).
//
// The compiler loads the file at the start of each compile and passes block
// texts through Substitute. Creating the run times of a project reads the
// file once per open: Load, then take Variables() and substitute the host of
// every controller from that copy.
#pragma once

#include "project/SiteVariables.h"

#include <memory>

class SiteEnvironmentVars {
public:
  virtual ~SiteEnvironmentVars() = default;
  /// Empties the variables, then reads the file. A missing file gives false
  /// with errorText (when given) pointing at "File(<path>) not found"; a file
  /// that exists but cannot be read gives true and no variables.
  virtual bool Load(const char **errorText) = 0;
  /// text itself when no reference was replaced; otherwise the result, held
  /// by this object until the next call. Null stays null.
  virtual const char *Substitute(const char *text) = 0;
  /// The variables of the last Load.
  virtual const SiteVariables &Variables() const = 0;
};

/// A new service over the file at path (null: SiteVariablesPath() at each
/// Load).
std::unique_ptr<SiteEnvironmentVars> CreateSiteEnvironmentVars(const char *path = nullptr);

/// The process-wide service, alive for the whole run; it reads the file at
/// SiteVariablesPath(). Used on one thread at a time.
extern SiteEnvironmentVars *const theSiteEnvironmentVars;
