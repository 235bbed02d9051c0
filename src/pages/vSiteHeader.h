// vSiteHeader: the header of a hosted viewer site (owner account, project,
// site, home page, passwords, maximum users, build stamp and time) with its
// record 8101, and the two small operations of hosted sites: the key that
// names a site in its web address and a site's daily cost.
//
// Record 8101 version 101: id (int32), project, site, home page, account,
// site password (strings), maximum users (int32), time (uint64 UTC FILETIME),
// admin password (string, from version 101).
//
// The passwords travel in the record as the hosting service expects them;
// they are never written to a log.
#pragma once

#include "base/FileTime.h"

#include <cstdint>

class pStreamW;
class pStreamReader;

class vSiteHeader {
public:
  static constexpr uint32_t kRecordType = 8101;
  static constexpr uint32_t kRecordVersion = 101;
  static constexpr int kAccountSize = 128;
  static constexpr int kProjectSize = 64;
  static constexpr int kSiteSize = 64;
  static constexpr int kHomePageSize = 256;
  static constexpr int kPasswordSize = 256;
  static constexpr int32_t kDefaultMaxUsers = 2;

  int32_t id = 0; ///< build stamp: the low 32 bits of the UTC FILETIME of the build
  char account[kAccountSize] = {};
  char project[kProjectSize] = {};
  char site[kSiteSize] = {};
  char homePage[kHomePageSize] = {}; ///< "" = none
  char sitePassword[kPasswordSize] = {};
  char adminPassword[kPasswordSize] = {};
  int32_t maxUsers = kDefaultMaxUsers;
  FILETIME time = 0; ///< when Set last ran

  /// Copies each text cut to its buffer (null gives ""), and sets the time to
  /// now. The id is not changed.
  void Set(const char *account, const char *project, const char *site, const char *homePage,
           const char *sitePassword, const char *adminPassword, int32_t maxUsers);

  /// Reads the parent's next nested record: every field starts at its
  /// default, and fields the record lacks keep it.
  void Read(pStreamReader &parent);
  void Write(pStreamW &parent) const;

  /// "<project>.<site>" cut to size - 1 characters. Returns buffer.
  char *FullName(char *buffer, int size) const;
  /// The site name cut to size - 1 characters. Returns buffer.
  char *SiteName(char *buffer, int size) const;
  /// Account, project, site, home page and site password equal byte for byte
  /// and the same maximum users; id, admin password and time do not count.
  bool Equals(const vSiteHeader &other) const;
};

inline constexpr int kSiteUrlKeySize = 8;
/// The key naming a site in its web address: the first three bytes of the
/// SHA-256 of account, project and, when the site is not blank, "." and the
/// site, as six upper-case hexadecimal digits. Returns out.
char *SiteUrlKey(char out[kSiteUrlKeySize], const char *account, const char *project, const char *site);

/// Web-services credits per day of a site for that many users: 1 up to 2
/// users, 2 up to 5, 4 up to 10, 10 above.
int32_t SiteDailyCost(int32_t maxUsers);
