// The stand-in web-sites server.
#include "cloud/testkit/WebSitesServerKit.h"

#include "cloud/testkit/KitRequestDecode.h"

#include <algorithm>

namespace {

// The stand-in's own refusal codes.
constexpr int32_t kMalformed = 40100;
constexpr int32_t kNoSuchSite = 40101;

// The bounds are inclusive: up to 2 users cost 1, 3 to 5 cost 2, 6 to 10 cost 4, and 11 or more
// cost 10.
int32_t CostFor(int32_t users) { return users <= 2 ? 1 : users <= 5 ? 2 : users <= 10 ? 4 : 10; }

// Texts read before a failure stay in seen.fields, so a malformed request shows how far decoding
// got. The caller may index texts only after a true result.
bool DecodeTexts(KitRecordIn &in, int count, KitSitesRequest &seen, std::vector<std::string> &texts) {
  for (int i = 0; i < count; ++i) {
    std::string text;
    if (!in.Text(&text))
      return false;
    seen.fields.push_back("t:" + text);
    texts.push_back(text);
  }
  return true;
}

// The site record 8000: header record 8101 {id, project, site, home page,
// account, site password, maximum users, time, admin password}, then the
// counted page records 8014 (the name is the first text of the page's
// header record 8013), connection records 1000 {name, ...} and images
// {name, counted bytes}.
bool DecodeSite(KitRecordIn &in, KitSitesRequest &seen, KitSite &site) {
  KitRecordIn record;
  if (!in.Record(&record) || !record.whole || record.type != 8000)
    return false;
  seen.fields.push_back("r:8000/" + std::to_string(record.version));
  KitRecordIn header;
  if (!record.Record(&header) || header.type != 8101)
    return false;
  // The reads run left to right in wire order and stop at the first failure, so their order here
  // is the record layout. The header's fields are noted only once all nine are read and nothing is
  // left over.
  if (!header.Value(&site.id) || !header.Text(&site.project) || !header.Text(&site.site) ||
      !header.Text(&site.homePage) || !header.Text(&site.account) || !header.Text(&site.sitePassword) ||
      !header.Value(&site.maxUsers) || !header.Value(&site.time) || !header.Text(&site.adminPassword) ||
      !header.AtEnd())
    return false;
  seen.fields.insert(seen.fields.end(),
                     {"i:" + std::to_string(site.id), "t:" + site.project, "t:" + site.site, "t:" + site.homePage,
                      "t:" + site.account, "p:" + site.sitePassword, "i:" + std::to_string(site.maxUsers),
                      "u:" + std::to_string(site.time), "p:" + site.adminPassword});
  int32_t count = 0;
  // One count variable serves the three lists in turn. A negative count is refused here; one
  // larger than the entries present fails at the first entry that cannot be read.
  if (!record.Value(&count) || count < 0)
    return false;
  for (int32_t i = 0; i < count; ++i) {
    KitRecordIn page;
    KitRecordIn pageHeader;
    std::string name;
    // Only the page's name is looked at. What follows it in the page is not checked, and the same
    // goes for the connection records below.
    if (!record.Record(&page) || page.type != 8014 || !page.Record(&pageHeader) || !pageHeader.Text(&name))
      return false;
    site.pages.push_back(name);
  }
  seen.fields.push_back("pages:" + std::to_string(count));
  if (!record.Value(&count) || count < 0)
    return false;
  for (int32_t i = 0; i < count; ++i) {
    KitRecordIn connection;
    std::string name;
    if (!record.Record(&connection) || connection.type != 1000 || !connection.Text(&name))
      return false;
    site.connections.push_back(name);
  }
  seen.fields.push_back("connections:" + std::to_string(count));
  if (!record.Value(&count) || count < 0)
    return false;
  for (int32_t i = 0; i < count; ++i) {
    std::string name;
    std::vector<uint8_t> bytes;
    // The image's bytes are read to get to the next entry; only the name is kept.
    if (!record.Text(&name) || !record.Bytes(&bytes))
      return false;
    site.images.push_back(name);
  }
  seen.fields.push_back("images:" + std::to_string(count));
  seen.fields.push_back("end");
  // "end" is noted before this test, so it means that all three lists were read, not that the
  // record had no trailing bytes.
  return record.AtEnd();
}

} // namespace

// kit_ is the last member, so the lock and the fields that Answer uses exist before the kit can
// deliver a request.
WebSitesServerKit::WebSitesServerKit(int port)
    : kit_(std::make_unique<TransactionServerKit>([this](const KitRequest &r) { return Answer(r); }, -1, port)) {
  kit_->SetIdentity("WebSitesServerKit", 1);
}

WebSitesServerKit::~WebSitesServerKit() { kit_.reset(); }

void WebSitesServerKit::AddSite(const KitSite &site) {
  std::lock_guard<std::mutex> guard(lock_);
  for (KitSite &kept : sites_)
    if (kept.account == site.account && kept.project == site.project && kept.site == site.site) {
      // Replaced in place, so the site keeps its position in the list reply.
      kept = site;
      return;
    }
  sites_.push_back(site);
}

std::vector<KitSite> WebSitesServerKit::Sites(const std::string &account) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<KitSite> out;
  for (const KitSite &site : sites_)
    if (site.account == account)
      out.push_back(site);
  return out;
}

void WebSitesServerKit::SetListVersion(uint32_t version) {
  std::lock_guard<std::mutex> guard(lock_);
  listVersion_ = version;
}

// Each cost is overridden on its own: (3, -1) fixes the site's cost and leaves the total computed.
// 0 is a real cost, not "computed".
void WebSitesServerKit::SetCosts(int32_t site, int32_t total) {
  std::lock_guard<std::mutex> guard(lock_);
  siteCost_ = site;
  totalCost_ = total;
}

void WebSitesServerKit::RefuseConnection(const std::string &name, int32_t code, const std::string &text) {
  std::lock_guard<std::mutex> guard(lock_);
  // Code 0 lifts the refusal for this name whatever the text; another code replaces an earlier
  // refusal.
  if (code == 0)
    refusedConnections_.erase(name);
  else
    refusedConnections_[name] = {code, text};
}

void WebSitesServerKit::SetRefusalReplyId(int32_t id) {
  std::lock_guard<std::mutex> guard(lock_);
  refusalReplyId_ = id;
}

void WebSitesServerKit::RefuseRequest(int32_t requestId, int32_t code, const std::string &text) {
  std::lock_guard<std::mutex> guard(lock_);
  // Both must be blank to switch it off: code 0 with a text still refuses, with code 0.
  if (code == 0 && text.empty())
    refusedRequests_.erase(requestId);
  else
    refusedRequests_[requestId] = {code, text};
}

std::vector<KitSitesRequest> WebSitesServerKit::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

size_t WebSitesServerKit::CountRequests(int32_t requestId) const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                           [&](const KitSitesRequest &r) { return r.requestId == requestId; }));
}

// Takes no lock: Answer calls it with lock_ held, and the mutex cannot be locked twice by one
// thread.
KitReply WebSitesServerKit::Refuse(int32_t code, const std::string &text) const {
  return KitStatusReply(code, text, refusalReplyId_);
}

// Decodes, records, refuses if malformed or told to, and only then touches sites_. The lock is
// held throughout, so requests from several connections act on the sites one after another.
KitReply WebSitesServerKit::Answer(const KitRequest &request) {
  std::lock_guard<std::mutex> guard(lock_);
  KitSitesRequest seen;
  seen.requestId = request.commandId;
  seen.size = request.payload.size();
  KitRecordIn in(request.payload);
  seen.type = in.type;
  seen.version = in.version;
  const int32_t id = request.commandId;
  const uint32_t wantVersion = id == 40002 ? 104 : 103;
  std::vector<std::string> texts;
  KitSite upload;
  uint8_t flag = 0;
  int32_t number = 0;
  std::string host, password, cloudName;
  // When type or version is wrong no field is decoded, and the request is recorded with an empty
  // field list.
  bool decoded = in.whole && in.type == static_cast<uint32_t>(id) && in.version == wantVersion;
  if (decoded) {
    switch (id) {
    case 40001:
    case 40005:
    case 40006:
    case 40008:
      decoded = DecodeTexts(in, 3, seen, texts);
      break;
    case 40007:
    case 40010:
      decoded = DecodeTexts(in, 1, seen, texts);
      break;
    case 40009:
      decoded = DecodeTexts(in, 1, seen, texts) && in.Value(&flag);
      if (decoded)
        seen.fields.push_back("b:" + std::to_string(flag));
      break;
    case 40003:
      decoded = DecodeSite(in, seen, upload) && in.Value(&flag);
      if (decoded)
        seen.fields.push_back("b:" + std::to_string(flag));
      break;
    case 40002:
      decoded = in.Value(&flag) && in.Text(&host) && in.Value(&number) && in.Text(&password) &&
                in.Text(&cloudName);
      if (decoded) {
        int32_t mode = 0;
        decoded = in.Value(&mode);
        // Noted whether or not the mode could be read; decoded carries the failure.
        seen.fields.insert(seen.fields.end(), {"b:" + std::to_string(flag), "t:" + host,
                                               "i:" + std::to_string(number), "p:" + password, "t:" + cloudName,
                                               "i:" + std::to_string(mode)});
      }
      break;
    default:
      decoded = false;
    }
    // Trailing bytes make a request malformed even when all its fields were read.
    decoded = decoded && in.AtEnd();
  }
  seen.wellFormed = decoded;
  // Recorded before any refusal, so CountRequests includes malformed and refused requests.
  requests_.push_back(seen);
  if (!decoded)
    return Refuse(kMalformed, "malformed request");
  if (auto refused = refusedRequests_.find(id); refused != refusedRequests_.end())
    return Refuse(refused->second.first, refused->second.second);

  auto find = [&](const std::string &account, const std::string &project, const std::string &site) {
    return std::find_if(sites_.begin(), sites_.end(), [&](const KitSite &s) {
      return s.account == account && s.project == project && s.site == site;
    });
  };
  KitRecordOut out(static_cast<uint32_t>(id), 103);
  switch (id) {
  case 40001: {
    auto found = find(texts[0], texts[1], texts[2]);
    // Creating a site that exists succeeds and leaves it as it was. A new one starts with the
    // KitSite defaults, so its 2 maximum users cost 1.
    if (found == sites_.end()) {
      KitSite site;
      site.account = texts[0];
      site.project = texts[1];
      site.site = texts[2];
      sites_.push_back(site);
    }
    break;
  }
  // When both the cloud name and the host have a refusal, the name that sorts first in the map
  // decides.
  case 40002: {
    // A connection is named by its cloud name when reached through the
    // cloud, else by its host.
    for (const auto &[name, refusal] : refusedConnections_)
      if (name == cloudName || name == host)
        return Refuse(refusal.first, refusal.second);
    break;
  }
  case 40003: {
    upload.clearGraphLinks = flag;
    // The size of the whole request payload, not just of the site record.
    upload.uploadBytes = request.payload.size();
    // An upload does not create a site. It overwrites an existing one completely but in place, so
    // the list order stays.
    auto found = find(upload.account, upload.project, upload.site);
    if (found == sites_.end())
      return Refuse(kNoSuchSite, "No such site");
    *found = upload;
    break;
  }
  case 40005:
    out.Value(int32_t{7}).Value(uint64_t{133000000000000000ULL}).Value(int64_t{-5});
    break;
  case 40006: {
    auto found = find(texts[0], texts[1], texts[2]);
    if (found == sites_.end())
      return Refuse(kNoSuchSite, "No such site");
    sites_.erase(found);
    break;
  }
  case 40007: {
    // Replaces the default reply record, since this reply's version can be set by the test.
    out = KitRecordOut(static_cast<uint32_t>(id), listVersion_);
    // Gathered first because the count goes out ahead of the entries. The pointers hold because
    // sites_ does not change while lock_ is held.
    std::vector<const KitSite *> mine;
    for (const KitSite &site : sites_)
      if (site.account == texts[0])
        mine.push_back(&site);
    out.Value(static_cast<int32_t>(mine.size()));
    for (const KitSite *s : mine) {
      out.Text(s->project).Text(s->site).Text(s->homePage).Text(s->sitePassword).Text(s->adminPassword);
      out.Value(s->maxUsers).Value(s->time);
      // The account is sent from version 103 on; a list of version 102 ends each entry at the
      // time.
      if (listVersion_ >= 103)
        out.Text(s->account);
    }
    break;
  }
  case 40008: {
    int32_t site = 0;
    int32_t total = 0;
    for (const KitSite &s : sites_)
      if (s.account == texts[0]) {
        // Sites with 2, 5 and 20 maximum users give 1 + 2 + 10 = 13. The site's own cost stays 0
        // when the account has no such site, which is not refused.
        total += CostFor(s.maxUsers);
        if (s.project == texts[1] && s.site == texts[2])
          site = CostFor(s.maxUsers);
      }
    out.Value(siteCost_ >= 0 ? siteCost_ : site).Value(totalCost_ >= 0 ? totalCost_ : total);
    break;
  }
  case 40009:
    break;
  case 40010:
    out.Value(uint8_t{1});
    break;
  }
  return KitReply{id, out.Bytes(), true};
}
