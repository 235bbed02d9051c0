// The stand-in web-sites server: the transaction protocol on the kit's
// port. It keeps the hosted sites of each account in memory and answers the
// web-sites requests 40001 to 40010 (each a record {type = request id,
// version 103; 40002: 104}) as the protocol has them: the request's own id
// with its reply record (type = request id, version 103) for success, 40016
// (or 10, when chosen) with an error record {code, text} for a refusal. The
// connection check (40002) can be made to refuse chosen connections. Every
// request is kept, decoded field by field from the record layout.
#pragma once

#include "cloud/testkit/TransactionServerKit.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// A hosted site as the stand-in keeps it.
struct KitSite {
  std::string account, project, site, homePage, sitePassword, adminPassword;
  int32_t maxUsers = 2;
  uint64_t time = 0;
  int32_t id = 0;
  /// Of the last upload: the page names in record order, the connection
  /// names, the image names, and the clear-graph-links flag.
  std::vector<std::string> pages, connections, images;
  uint8_t clearGraphLinks = 0;
  size_t uploadBytes = 0;
};

/// One request as the stand-in decoded it: "t:<text>", "i:<int32>",
/// "b:<byte>"; the site record of an upload is "r:8000/<version>", its
/// header's fields (passwords as "p:<text>"), "pages:<n>", "connections:<n>",
/// "images:<n>" and "end".
struct KitSitesRequest {
  int32_t requestId = 0;
  uint32_t type = 0;
  uint32_t version = 0;
  std::vector<std::string> fields;
  bool wellFormed = false;
  size_t size = 0;
};

class WebSitesServerKit {
public:
  /// On a loopback port (0: one of the system's choice).
  explicit WebSitesServerKit(int port = 0);
  ~WebSitesServerKit();
  WebSitesServerKit(const WebSitesServerKit &) = delete;
  WebSitesServerKit &operator=(const WebSitesServerKit &) = delete;

  int Port() const { return kit_->Port(); }
  TransactionServerKit &Kit() { return *kit_; }

  /// Adds (or replaces, by account, project and site) a hosted site.
  void AddSite(const KitSite &site);
  /// The sites of the account in the order the list sends them.
  std::vector<KitSite> Sites(const std::string &account) const;
  /// The ListSites reply's version from now on (103 by default).
  void SetListVersion(uint32_t version);
  /// The costs GetSiteCosts answers: per site credits from its maximum
  /// users unless set here (< 0: computed); total over the account.
  void SetCosts(int32_t site, int32_t total);
  /// CheckSite for a connection of that name is refused with code (40016,
  /// 10 or another) and text; an empty name ends it.
  void RefuseConnection(const std::string &name, int32_t code, const std::string &text);
  /// Refusals are sent under reply id 10 instead of 40016.
  void SetRefusalReplyId(int32_t id);
  /// Every request of that id is refused with code and text (code 0 with
  /// an empty text: off).
  void RefuseRequest(int32_t requestId, int32_t code, const std::string &text);

  std::vector<KitSitesRequest> Requests() const;
  size_t CountRequests(int32_t requestId) const;

private:
  KitReply Answer(const KitRequest &request);
  KitReply Refuse(int32_t code, const std::string &text) const;

  mutable std::mutex lock_;
  std::vector<KitSite> sites_;
  uint32_t listVersion_ = 103;
  int32_t siteCost_ = -1;
  int32_t totalCost_ = -1;
  std::map<std::string, std::pair<int32_t, std::string>> refusedConnections_;
  std::map<int32_t, std::pair<int32_t, std::string>> refusedRequests_;
  int32_t refusalReplyId_ = 40016;
  std::vector<KitSitesRequest> requests_;
  std::unique_ptr<TransactionServerKit> kit_; // last: stops before the rest goes
};
