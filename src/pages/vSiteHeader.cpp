/*
 * Holds what identifies a hosted site and its limits, and derives names, a URL key and a daily
 * cost from such values. Set fills the texts and the user limit and stamps the current time, but
 * leaves id alone. Read and Write must keep the same field order.
 */
#include "pages/vSiteHeader.h"

#include "base/Sha256.h"
#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"
#include "pages/CountedText.h"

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
  GetCountedText(record, project);
  GetCountedText(record, site);
  GetCountedText(record, homePage);
  GetCountedText(record, account);
  GetCountedText(record, sitePassword);
  record.GetInt32(&maxUsers);
  uint64_t stamp = 0;
  // The time is replaced only by a stamp that was really read; a shorter record leaves the
  // default.
  if (record.GetUInt64(&stamp))
    time = stamp;
  // Stands last in the record because only version 101 and later carry it; an older record leaves
  // it empty or at its default.
  if (record.Version() >= 101)
    GetCountedText(record, adminPassword);
}

void vSiteHeader::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  record.PutInt32(id);
  PutCountedText(record, project);
  PutCountedText(record, site);
  PutCountedText(record, homePage);
  PutCountedText(record, account);
  PutCountedText(record, sitePassword);
  record.PutInt32(maxUsers);
  record.PutUInt64(time);
  PutCountedText(record, adminPassword);
}

char *vSiteHeader::FullName(char *buffer, int size) const {
  if (buffer && size > 0)
    std::snprintf(buffer, static_cast<size_t>(size), "%.*s.%.*s", kProjectSize, project, kSiteSize, site);
  return buffer;
}

char *vSiteHeader::SiteName(char *buffer, int size) const {
  if (buffer && size > 0)
    std::snprintf(buffer, static_cast<size_t>(size), "%.*s", kSiteSize, site);
  return buffer;
}

bool vSiteHeader::Equals(const vSiteHeader &other) const {
  // Two headers set at different moments can be equal, since time is not compared; nor are id and
  // adminPassword.
  return std::strncmp(account, other.account, kAccountSize) == 0 &&
         std::strncmp(project, other.project, kProjectSize) == 0 && std::strncmp(site, other.site, kSiteSize) == 0 &&
         std::strncmp(homePage, other.homePage, kHomePageSize) == 0 &&
         std::strncmp(sitePassword, other.sitePassword, kPasswordSize) == 0 && maxUsers == other.maxUsers;
}

char *SiteUrlKey(char out[kSiteUrlKeySize], const char *account, const char *project, const char *site) {
  std::string text = account ? account : "";
  text += project ? project : "";
  // Account acc, project Plant and site North give the text accPlant.North to hash; a blank site
  // gives accPlant, without the dot. Changing this text changes the key of existing sites.
  if (!IsBlankText(site)) {
    text += '.';
    text += site;
  }
  return Sha256Hex(out, kSiteUrlKeySize, text.data(), text.size());
}

int32_t SiteDailyCost(int32_t maxUsers) {
  // Each limit belongs to the lower step: 5 users cost 2 and 6 cost 4, while 11 or more cost 10.
  // Zero and negative numbers fall into the first step and cost 1.
  if (maxUsers <= 2)
    return 1;
  if (maxUsers <= 5)
    return 2;
  if (maxUsers <= 10)
    return 4;
  return 10;
}
