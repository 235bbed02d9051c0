/*
 * Wraps a set of site variables in a service that remembers its file path, its last error and its
 * last substituted text. Callers load first and substitute afterwards; before a successful load
 * the set is empty, so references are replaced by nothing.
 */
#include "project/SiteEnvironmentVars.h"

#include "base/ErrorHandler.h"

#include <optional>
#include <string>

namespace {

class SiteEnvironmentVarsImpl : public SiteEnvironmentVars, public ErrorHandler {
public:
  explicit SiteEnvironmentVarsImpl(const char *path) {
    if (path)
      path_ = path;
  }

  bool Load(const char **errorText) override {
    const std::string path = path_ ? *path_ : SiteVariablesPath();
    std::string error;
    if (LoadSiteVariables(variables_, path.c_str(), &error))
      return true;
    // The message goes through "%s" so that a percent sign in the path is not taken as a format.
    SetError("%s", error.c_str());
    if (errorText)
      *errorText = ErrorText();
    return false;
  }

  const char *Substitute(const char *text) override {
    if (!text)
      return nullptr;
    bool replaced = false;
    std::string result = variables_.Substitute(text, &replaced);
    // Handing back the caller's own pointer leaves result_ alone and lets the caller see by
    // comparison that nothing changed.
    if (!replaced)
      return text;
    result_ = std::move(result);
    return result_.c_str();
  }

  const SiteVariables &Variables() const override { return variables_; }

private:
  std::optional<std::string> path_;
  SiteVariables variables_;
  std::string result_;
};

SiteEnvironmentVarsImpl &ProcessSiteEnvironmentVars() {
  static SiteEnvironmentVarsImpl instance(nullptr);
  return instance;
}

} // namespace

std::unique_ptr<SiteEnvironmentVars> CreateSiteEnvironmentVars(const char *path) {
  return std::make_unique<SiteEnvironmentVarsImpl>(path);
}

SiteEnvironmentVars *const theSiteEnvironmentVars = &ProcessSiteEnvironmentVars();
