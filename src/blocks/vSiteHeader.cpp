/*
 * Holds a site's identity, passwords and user limit, stores them as a versioned record, and
 * derives a URL key and a daily cost. Read and Write share one field order, which differs from the
 * parameter order of Set. Set stamps the current UTC time and leaves id alone.
 */
#include "blocks/vSiteHeader.h"

#include "base/Sha256.h"
#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"

#include <cstdio>
#include <cstring>
#include <string>

void vSiteHeader::Set(const char *accountText, const char *projectText, const char *siteText, const char *homePageText,
                      const char *sitePasswordText, const char *adminPasswordText, int32_t maxUsersValue) {
  SafeStrCopy(account, accountText, kAccountSize);
  SafeStrCopy(project, projectText, kProjectSize);
  SafeStrCopy(site, siteText, kSiteSize);
  SafeStrCopy(homePage, homePageText, kHomePageSize);
  SafeStrCopy(sitePassword, sitePasswordText, kPasswordSize);
  SafeStrCopy(adminPassword, adminPasswordText, kPasswordSize);
  maxUsers = maxUsersValue;
  time = UtcFileTimeNow();
}

void vSiteHeader::Read(pStreamReader &parent) {
  *this = vSiteHeader();
  pStreamReader record(&parent);
  record.GetInt32(&id);
  record.GetString(project, kProjectSize);
  record.GetString(site, kSiteSize);
  record.GetString(homePage, kHomePageSize);
  record.GetString(account, kAccountSize);
  record.GetString(sitePassword, kPasswordSize);
  record.GetInt32(&maxUsers);
  // A stamp that can't be read leaves time at the value the reset above gave it.
  uint64_t stamp = 0;
  if (record.GetUInt64(&stamp))
    time = stamp;
  if (record.Version() >= 101)
    record.GetString(adminPassword, kPasswordSize);
}

void vSiteHeader::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  record.PutInt32(id);
  record.PutString(project);
  record.PutString(site);
  record.PutString(homePage);
  record.PutString(account);
  record.PutString(sitePassword);
  record.PutInt32(maxUsers);
  record.PutUInt64(time);
  record.PutString(adminPassword);
}

char *vSiteHeader::FullName(char *buffer, int size) const {
  if (buffer && size > 0)
    std::snprintf(buffer, static_cast<size_t>(size), "%s.%s", project, site);
  return buffer;
}

char *vSiteHeader::SiteName(char *buffer, int size) const { return SafeStrCopy(buffer, site, size); }

// Headers that differ only in id, time or adminPassword compare equal; text is compared case by
// case.
bool vSiteHeader::Equals(const vSiteHeader &other) const {
  return std::strcmp(account, other.account) == 0 && std::strcmp(project, other.project) == 0 &&
         std::strcmp(site, other.site) == 0 && std::strcmp(homePage, other.homePage) == 0 &&
         std::strcmp(sitePassword, other.sitePassword) == 0 && maxUsers == other.maxUsers;
}

// Null texts count as empty, and a blank site drops its dot too: "acme", "plant", "north" hash as
// "acmeplant.north", without a site as "acmeplant".
char *SiteUrlKey(char out[kSiteUrlKeySize], const char *account, const char *project, const char *site) {
  std::string text = account ? account : "";
  text += project ? project : "";
  if (!IsBlankText(site)) {
    text += '.';
    text += site;
  }
  return Sha256Hex(out, kSiteUrlKeySize, text.data(), text.size());
}

// Each limit belongs to the cheaper step: 2 users cost 1, 3 to 5 cost 2, 6 to 10 cost 4, and 11 or
// more cost 10. Zero and negative counts cost 1.
int32_t SiteDailyCost(int32_t maxUsers) {
  if (maxUsers <= 2)
    return 1;
  if (maxUsers <= 5)
    return 2;
  if (maxUsers <= 10)
    return 4;
  return 10;
}
