// ProjectData: the persistent content of a project (saved-by text,
// controllers, pages, named images, users, home page) that the project
// reader fills and the writer reads; the 448-byte user record; and
// ProjectParent, the owner callbacks the project gives its controllers and
// pages.
#pragma once

#include "base/Blob.h"
#include "base/RefHolder.h"
#include "pages/PageDef.h"
#include "project/ControllerDef.h"

#include <map>
#include <string>
#include <vector>

/// A user of the published viewer site, stored as its 448 raw bytes. The
/// viewer peers compare the password as it stands, so it is kept as given.
struct UserRec {
  static constexpr int kNameSize = 128;
  static constexpr int kPasswordSize = 64;
  static constexpr int kHomePageSize = 256;

  char Name[kNameSize] = {};
  char Password[kPasswordSize] = {};
  char HomePage[kHomePageSize] = {};

  UserRec() = default;
  /// Copies at most 127, 63 and 255 characters (null gives "").
  UserRec(const char *name, const char *password, const char *homePage);
};
static_assert(sizeof(UserRec) == 448);

/// The owner callbacks of the project's controllers and pages.
class ProjectParent : public ControllerDefParent, public PageDefParent {
protected:
  ~ProjectParent() = default;
};

struct ProjectData {
  static constexpr int kTextSize = 256;

  char SavedBy[kTextSize] = {};
  std::vector<RefHolder<ControllerDef>> Controllers;
  std::vector<RefHolder<PageDef>> Pages;
  /// Ordered by name, byte-wise.
  std::map<std::string, RefHolder<Blob>> Images;
  std::vector<RefHolder<UserRec>> Users;
  char HomePage[kTextSize] = {};
  /// The length of the image this content was last loaded from or saved
  /// as (0 when unknown): the next save's first guess at its length.
  int32_t ImageSize = 0;

  /// Empties the collections, the home page and the image length; the
  /// saved-by text stays.
  void Clear();
};
