// WebSitesClient: the hosted viewer sites on the maker's web-sites server.
//
// WebSitesServerIntf is the client: one operation per server transaction.
// Each request is one record {type = request id, version 103 (40002: 104),
// the request's fields}, sent with the transaction protocol on the
// hosted-viewer web server's port (GetViewServerHost, GetWebSitesServerPort).
// The client connects at its first request and again after the connection
// closed or a request failed in the transport; no request is retried. The
// upload waits up to 180 s for its reply, every other request 3 s. A reply
// 10 or 40016 carries the server's {code, text}; any other reply id is
// success, and only then are the reply's fields read.
//
// WebSitesIntf sits on top of it for the dialogs: it keeps the account's
// sites grouped by project (a site joins the first project whose name
// matches its own ignoring case), refreshes the list after every change, and
// hands out names and headers by index.
//
// The site and admin passwords travel inside the site header record, as the
// server expects them; nothing here writes them to a log.
//
// GUI thread only; each call blocks until its reply.
#pragma once

#include "base/StatusResult.h"
#include "pages/vSiteHeader.h"

#include <cstdint>
#include <vector>

class pStreamReader;
class vSiteDef;

enum WebSitesRequest : int32_t {
  kSitesCreate = 40001,
  kSitesCheck = 40002,
  kSitesUpload = 40003,
  kSitesGetValues = 40005,
  kSitesDelete = 40006,
  kSitesList = 40007,
  kSitesGetCosts = 40008,
  kSitesPutAccountByte = 40009,
  kSitesGetAccountByte = 40010,
};

inline constexpr uint32_t kSitesRequestVersion = 103;
inline constexpr uint32_t kSitesCheckVersion = 104;
/// The first ListSites reply version whose sites carry their account.
inline constexpr uint32_t kSitesListAccountVersion = 103;
inline constexpr int32_t kSitesUploadWaitMs = 180000;
inline constexpr int32_t kSitesWaitMs = 3000;
/// The server's refusal, and the client's own input checks.
inline constexpr int32_t kSitesRefused = 40016;

/// Success of every web-sites operation.
inline constexpr StatusResult kSitesSuccess{0, "Success"};

/// The reply of GetSiteValues.
struct SiteValues {
  int32_t value = 0;
  uint64_t time = 0;
  int64_t amount = 0;
};

class WebSitesServerIntf {
public:
  virtual ~WebSitesServerIntf() = default;
  /// Replaces *headers by the account's sites in reply order.
  virtual StatusResult ListSites(const char *account, std::vector<vSiteHeader> *headers) = 0;
  virtual StatusResult CreateSite(const char *account, const char *project, const char *site) = 0;
  virtual StatusResult DeleteSite(const char *account, const char *project, const char *site) = 0;
  virtual StatusResult GetSiteCosts(const char *account, const char *project, const char *site,
                                    int32_t *siteCredits, int32_t *totalCredits) = 0;
  /// The account is not sent: the site's header names it.
  virtual StatusResult UploadSite(const char *account, uint8_t clearGraphLinks, const vSiteDef &site) = 0;
  /// Asks the server to reach each connection of the site in turn (one
  /// request per connection); the first that fails ends the check with a
  /// text naming it.
  virtual StatusResult CheckSite(const char *account, const vSiteDef &site) = 0;
  virtual StatusResult GetSiteValues(const char *account, const char *project, const char *site,
                                     SiteValues *values) = 0;
  virtual StatusResult PutAccountByte(const char *account, uint8_t value) = 0;
  virtual StatusResult GetAccountByte(const char *account, uint8_t *value) = 0;
  /// The result of the last ListSites, GetSiteCosts, GetSiteValues or
  /// GetAccountByte.
  virtual const StatusResult &LastResult() const = 0;
};

/// A new, unconnected client; owned by the caller.
WebSitesServerIntf *CreateWebSitesServerIntf();

class WebSitesIntf {
public:
  virtual ~WebSitesIntf() = default;
  /// Keeps the account (255 characters) and reads its sites.
  virtual bool Open(const char *account, char *error, int32_t errorSize) = 0;
  virtual bool CreateSite(const char *project, const char *site, char *error, int32_t errorSize) = 0;
  virtual bool DeleteSite(int32_t project, int32_t site, char *error, int32_t errorSize) = 0;
  virtual bool UploadSite(const vSiteDef &site, uint8_t clearGraphLinks, char *error, int32_t errorSize) = 0;
  virtual bool CheckSite(const vSiteDef &site, char *error, int32_t errorSize) = 0;
  virtual int32_t ProjectCount() = 0;
  /// "" for a bad index.
  virtual const char *ProjectName(int32_t project) = 0;
  /// 0 for a bad index.
  virtual int32_t SiteCount(int32_t project) = 0;
  /// A copy of the header; for bad indexes the empty one (maximum users 2).
  virtual void SiteHeader(vSiteHeader *header, int32_t project, int32_t site) = 0;
  virtual const char *SiteName(int32_t project, int32_t site) = 0;
  /// "<project>.<site>".
  virtual const char *FullName(int32_t project, int32_t site) = 0;
  virtual const char *FormatSiteName(int32_t project, int32_t site) = 0;
  /// True when a project of exactly that name (letter case counts) holds a
  /// site of exactly that name.
  virtual bool Exists(const char *project, const char *site) = 0;
  virtual bool GetSiteCosts(const char *project, const char *site, int32_t *siteCredits, int32_t *totalCredits,
                            char *error, int32_t errorSize) = 0;
  virtual int32_t TotalSiteCount() = 0;
};

/// A new site list with its own server client; owned by the caller.
WebSitesIntf *CreateWebSitesIntf();

// The readers of the replies, each over the reply record. True when the
// reply held its fields; the out values are written only then.
bool ReadSiteListReply(pStreamReader &reply, std::vector<vSiteHeader> *headers);
bool ReadSiteCostsReply(pStreamReader &reply, int32_t *siteCredits, int32_t *totalCredits);
bool ReadSiteValuesReply(pStreamReader &reply, SiteValues *values);
