// The web-sites server client and the local site list.
#include "webviewer/WebSitesClient.h"

#include "base/Blob.h"
#include "base/TextHelpers.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/FixedTextConnections.h"
#include "cloud/MakerServerSession.h"
#include "cloud/ServerHosts.h"
#include "cloud/TransactionClient.h"
#include "cloud/TransactionRecords.h"
#include "pages/vSiteDef.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <strings.h>

namespace {

constexpr const char *kWebServerConnectFailed = "Web Server (%s) Connection Failed";

// Callers may pass no buffer, and a null pointer or a size of zero or less makes this do nothing.
void CopyError(char *error, int32_t size, const char *text) {
  if (error && size > 0)
    SafeStrCopy(error, text, size);
}

// Sends each request to the web-sites server as one record and turns the answer into a
// StatusResult. Every exchange goes through Run, which connects when needed, writes the body
// through a callback, waits for the reply and lets a second callback read it. The object is also
// the parent its transaction client reports to, and a close notice makes the next request connect
// anew. request_ and errorText_ are shared by all requests, so calls on one object must not
// overlap.
class WebSitesServerIntfImpl final : public WebSitesServerIntf, public QNTransactionClientParent {
public:
  WebSitesServerIntfImpl() : request_(CreatebStreamPlus(4096)) {}
  // The transaction client goes first: no notice reaches this object after.
  ~WebSitesServerIntfImpl() override { client_.reset(); }

  StatusResult ListSites(const char *account, std::vector<vSiteHeader> *headers) override {
    // The reply is read into a local list and moved out on success, so a failed call leaves the
    // caller's vector as it was.
    std::vector<vSiteHeader> read;
    last_ = Run(kSitesList, kSitesRequestVersion, kSitesWaitMs, [&](pStreamW &w) { w.PutString(account); },
                [&](pStreamReader &r) { return ReadSiteListReply(r, &read); });
    if (last_.IsSuccess() && headers)
      *headers = std::move(read);
    return last_;
  }

  StatusResult CreateSite(const char *account, const char *project, const char *site) override {
    StatusResult checked;
    // Blank names are refused here, before a connection is opened or anything is sent.
    if (!CheckNames(project, site, &checked))
      return checked;
    return Run(kSitesCreate, kSitesRequestVersion, kSitesWaitMs, ThreeTexts(account, project, site), nullptr);
  }

  StatusResult DeleteSite(const char *account, const char *project, const char *site) override {
    StatusResult checked;
    if (!CheckNames(project, site, &checked))
      return checked;
    return Run(kSitesDelete, kSitesRequestVersion, kSitesWaitMs, ThreeTexts(account, project, site), nullptr);
  }

  StatusResult GetSiteCosts(const char *account, const char *project, const char *site, int32_t *siteCredits,
                            int32_t *totalCredits) override {
    // The reader fills these locals and the caller's numbers change on success alone. Either
    // pointer may be null when that number is not wanted.
    int32_t a = 0;
    int32_t b = 0;
    last_ = Run(kSitesGetCosts, kSitesRequestVersion, kSitesWaitMs, ThreeTexts(account, project, site),
                [&](pStreamReader &r) { return ReadSiteCostsReply(r, &a, &b); });
    if (last_.IsSuccess()) {
      if (siteCredits)
        *siteCredits = a;
      if (totalCredits)
        *totalCredits = b;
    }
    return last_;
  }

  StatusResult UploadSite(const char *, uint8_t clearGraphLinks, const vSiteDef &site) override {
    return Run(kSitesUpload, kSitesRequestVersion, kSitesUploadWaitMs,
               [&](pStreamW &w) {
                 // The site record comes first and the flag byte after it. The body has no account
                 // text, so the account argument goes unused.
                 site.Write(w);
                 w.PutByte(clearGraphLinks);
               },
               nullptr);
  }

  StatusResult CheckSite(const char *, const vSiteDef &site) override {
    // Connections are checked one at a time in list order, and the first failure ends the check
    // with a text that names its cause. A site without connections succeeds without a request.
    StatusResult result;
    for (const vSiteConnection &c : site.Connections) {
      // The cloud name is required of every connection, also of one with viaCloud unset, and a
      // blank one ends the check before its request is sent.
      if (IsBlankText(c.cloudName)) {
        result.Format(kTxFailed, "%s Has no cloud name defined.", c.name);
        return result;
      }
      result = Run(kSitesCheck, kSitesCheckVersion, kSitesWaitMs,
                   [&](pStreamW &w) {
                     w.PutByte(c.viaCloud);
                     w.PutString(c.host);
                     w.PutInt32(c.port);
                     w.PutString(c.password);
                     w.PutString(c.cloudName);
                     w.PutInt32(c.kind);
                   },
                   nullptr);
      if (result.IsSuccess())
        continue;
      // Format writes into result.text, so the old text has to be copied out before it can serve
      // as an argument.
      const std::string text = result.text;
      switch (result.code) {
      case kSitesRefused:
        // The text shows the address the server would have used, the cloud name or the host as
        // viaCloud tells.
        result.Format(result.code, "%s(%s) Was unreachable from the webserver", c.name,
                      c.viaCloud ? c.cloudName : c.host);
        break;
      case kCloudNotConnected:
        // The text inside comes from Connect, so the user reads for example "ConnectErr(Web Server
        // (h) Connection Failed)" for the host h.
        result.Format(result.code, "ConnectErr(%s)", text.c_str());
        break;
      case kTxFailed:
        result.Format(result.code, "SHP ERROR(%s)", text.c_str());
        break;
      case kTxErrorReplyId:
        result.Format(result.code, "QNError(%s)", text.c_str());
        break;
      // Other codes, such as a short reply, keep the text Run gave them.
      default:
        break;
      }
      return result;
    }
    return kSitesSuccess;
  }

  StatusResult GetSiteValues(const char *account, const char *project, const char *site,
                             SiteValues *values) override {
    SiteValues read;
    last_ = Run(kSitesGetValues, kSitesRequestVersion, kSitesWaitMs, ThreeTexts(account, project, site),
                [&](pStreamReader &r) { return ReadSiteValuesReply(r, &read); });
    if (last_.IsSuccess() && values)
      *values = read;
    return last_;
  }

  StatusResult PutAccountByte(const char *account, uint8_t value) override {
    return Run(kSitesPutAccountByte, kSitesRequestVersion, kSitesWaitMs,
               [&](pStreamW &w) {
                 w.PutString(account);
                 w.PutByte(value);
               },
               nullptr);
  }

  StatusResult GetAccountByte(const char *account, uint8_t *value) override {
    uint8_t read = 0;
    last_ = Run(kSitesGetAccountByte, kSitesRequestVersion, kSitesWaitMs, [&](pStreamW &w) { w.PutString(account); },
                [&](pStreamReader &r) { return r.GetByte(&read) == 1; });
    if (last_.IsSuccess() && value)
      *value = read;
    return last_;
  }

  const StatusResult &LastResult() const override { return last_; }

  void OnReceiveError(const char *) override {}
  // The client is left in place, as the notice may come from within it. Connect replaces it at the
  // next request.
  void OnConnectionClosed() override { connected_.store(false); }
  // Every reply arrives enciphered but the plain error text of a failed
  // transaction, which must reach the user readable.
  bool DecryptReply(int32_t replyId) override { return replyId != kTxErrorTextId; }

private:
  using BodyWriter = std::function<void(pStreamW &)>;
  using ReplyReader = std::function<bool(pStreamReader &)>;

  // The lambda keeps the pointers and not the texts. That holds because Run calls the body before
  // it returns, so the result must not outlive the strings passed in.
  static BodyWriter ThreeTexts(const char *a, const char *b, const char *c) {
    return [a, b, c](pStreamW &w) {
      w.PutString(a);
      w.PutString(b);
      w.PutString(c);
    };
  }

  // Fills the result only when it returns false; on true the caller must not use it as a status.
  static bool CheckNames(const char *project, const char *site, StatusResult *result) {
    if (IsBlankText(project)) {
      result->Set(kSitesRefused, "Project name cannot be blank");
      return false;
    }
    if (IsBlankText(site)) {
      result->Set(kSitesRefused, "Site name cannot be blank");
      return false;
    }
    return true;
  }

  bool Connect() {
    // Both are needed: the flag drops after a close notice or a failed transaction while the old
    // client object still exists.
    if (connected_.load() && client_)
      return true;
    const char *host = GetViewServerHost();
    const char *reason = nullptr;
    SHPSocket *socket = ConnectSHPSocket(host, GetWebSitesServerPort(), &reason);
    if (!socket) {
      // Run puts this text into the status it returns, so it has to be set before every false
      // return.
      std::snprintf(errorText_, sizeof errorText_, kWebServerConnectFailed, host);
      return false;
    }
    // The old client first, so that its notices end before the flag is set;
    // the flag before the new client, so that its close notice clears it.
    client_.reset();
    connected_.store(true);
    client_.reset(TransactionClientFactory(socket, this));
    client_->SetAccessString(GetServerAccessString());
    return true;
  }

  // Makes one exchange from start to end. A null body sends a record without fields, and a null
  // reader accepts any reply that is not a failure or a refusal. The outcomes are checked in this
  // order: no connection, failed transaction, refusal by the server, a reply too short for its
  // reader, success.
  StatusResult Run(int32_t requestId, uint32_t version, int32_t waitMs, const BodyWriter &body,
                   const ReplyReader &read) {
    request_->Clear();
    {
      // The block ends the writer before AsBlob takes the bytes, so nothing the writer does on
      // closing can come after them.
      pStreamWriter record(request_.get(), static_cast<uint32_t>(requestId), version);
      if (body)
        body(record);
    }
    StatusResult status;
    if (!Connect()) {
      connected_.store(false);
      status.Set(kCloudNotConnected, errorText_);
      return status;
    }
    Blob *answer = nullptr;
    const int32_t id = client_->Transact(requestId, request_->AsBlob(), &answer, waitMs, true);
    if (id == kTxFailed) {
      // After a failed transaction the connection is not used again; the cleared flag makes the
      // next Connect open a new one.
      connected_.store(false);
      const auto *bytes = reinterpret_cast<const char *>(answer ? answer->Data() : nullptr);
      const int32_t size = answer ? answer->Size() : 0;
      // The answer here is plain text that need not end in a zero byte, so the length is bounded
      // by the blob. Five bytes "abc", zero, "x" print as "abc", and a missing or empty answer
      // prints as nothing.
      status.Format(kTxFailed, "%.*s",
                    static_cast<int>(bytes && size > 0 ? strnlen(bytes, static_cast<size_t>(size)) : 0),
                    bytes ? bytes : "");
      return status;
    }
    // In both cases the server did answer, so the connection stays marked as usable. The record
    // holds a status number and then a text, and a record without the number is reported as a
    // short reply.
    if (id == kTxErrorReplyId || id == kSitesRefused) {
      pStreamReader record(answer);
      StatusResult server(0, "");
      int32_t code = 0;
      if (!record.GetInt32(&code)) {
        status.Set(kCloudShortReply, "error reply without a status");
        return status;
      }
      server.code = code;
      record.GetString(server.text, StatusResult::kTextSize);
      return TxRefusalStatus(id, server);
    }
    if (read) {
      pStreamReader record(answer);
      // A reader returns false when a field is missing, and the status then tells the request and
      // the size that came.
      if (!read(record)) {
        status.Format(kCloudShortReply, "Short Reply(%d) %d Bytes", static_cast<int>(requestId),
                      static_cast<int>(answer ? answer->Size() : 0));
        return status;
      }
    }
    return kSitesSuccess;
  }

  std::unique_ptr<bStreamPlus> request_;
  // Cleared by the close notice as well as by Run, so its value can change between two steps of a
  // request.
  std::atomic<bool> connected_{false};
  // Holds the outcome of the calls that read something back: the list, the costs, the values and
  // the account byte. The other calls hand their status to the caller without storing it.
  StatusResult last_{0, "Success"};
  char errorText_[256] = {};
  std::unique_ptr<QNTransactionClient> client_;
};

/// The account's sites and their projects, as one refresh read them.
struct SiteList {
  // In the order of the server's reply; the numbers in projects are positions in this vector, so
  // it must not be sorted or cut after grouping.
  std::vector<vSiteHeader> headers;
  // One entry per project with the positions of its sites. An entry is created with its first site
  // and is thus never empty, which the calls of front() rely on.
  std::vector<std::vector<int32_t>> projects;
};

// Keeps the list of one account's sites and carries out changes through the server interface. Open
// must come first, as it stores the account name that the later requests send. A successful
// create, delete or upload is followed by Refresh, which reads the whole list again. Project and
// site numbers are positions in the current list, so they have to be looked up anew after each
// such call.
class WebSiteSvrIntfImpl final : public WebSitesIntf {
public:
  WebSiteSvrIntfImpl() : server_(CreateWebSitesServerIntf()), list_(std::make_shared<SiteList>()) {}

  bool Open(const char *account, char *error, int32_t errorSize) override {
    SafeStrCopy(account_, account ? account : "", sizeof account_);
    return Refresh(error, errorSize);
  }

  bool CreateSite(const char *project, const char *site, char *error, int32_t errorSize) override {
    last_ = server_->CreateSite(account_, project, site);
    if (last_.IsFailed())
      return Fail(error, errorSize);
    // False can also come from this step, when the site is already created but the list could not
    // be read again.
    return Refresh(error, errorSize);
  }

  bool DeleteSite(int32_t project, int32_t site, char *error, int32_t errorSize) override {
    if (project < 0 || project >= ProjectCount()) {
      last_.Set(kSitesRefused, "Invalid project index");
      return Fail(error, errorSize);
    }
    const vSiteHeader *header = Header(project, site);
    if (!header) {
      last_.Set(kSitesRefused, "Invalid site index");
      return Fail(error, errorSize);
    }
    // header points into the current list, so its names must be used before Refresh replaces that
    // list.
    last_ = server_->DeleteSite(account_, header->project, header->site);
    if (last_.IsFailed())
      return Fail(error, errorSize);
    return Refresh(error, errorSize);
  }

  bool UploadSite(const vSiteDef &site, uint8_t clearGraphLinks, char *error, int32_t errorSize) override {
    last_ = server_->UploadSite(account_, clearGraphLinks, site);
    if (last_.IsFailed())
      return Fail(error, errorSize);
    return Refresh(error, errorSize);
  }

  bool CheckSite(const vSiteDef &site, char *error, int32_t errorSize) override {
    last_ = server_->CheckSite(account_, site);
    // A check changes nothing on the server's list, so no refresh follows.
    return last_.IsSuccess() || Fail(error, errorSize);
  }

  int32_t ProjectCount() override { return static_cast<int32_t>(list_->projects.size()); }

  const char *ProjectName(int32_t project) override {
    // A project has no record of its own, so its name is read from its first site, in that site's
    // spelling. The pointer leads into the list and ends with the next successful refresh.
    const vSiteHeader *first = Header(project, 0);
    return first ? first->project : "";
  }

  int32_t SiteCount(int32_t project) override {
    if (project < 0 || project >= ProjectCount())
      return 0;
    return static_cast<int32_t>(list_->projects[static_cast<size_t>(project)].size());
  }

  void SiteHeader(vSiteHeader *header, int32_t project, int32_t site) override {
    // An unknown position overwrites the caller's header with a default one, so old values do not
    // remain in it.
    if (const vSiteHeader *found = Header(project, site))
      *header = *found;
    else
      *header = vSiteHeader();
  }

  const char *SiteName(int32_t project, int32_t site) override {
    const vSiteHeader *header = Header(project, site);
    // Each of the three name methods has its own buffer, so their results can be used side by
    // side. A second call of the same method overwrites the first result.
    SafeStrCopy(text1_, header ? header->site : "", sizeof text1_);
    return text1_;
  }

  const char *FullName(int32_t project, int32_t site) override {
    const vSiteHeader *header = Header(project, site);
    // An unknown position gives just the dot between two empty names, not an empty text.
    std::snprintf(text2_, sizeof text2_, "%s.%s", header ? header->project : "", header ? header->site : "");
    return text2_;
  }

  const char *FormatSiteName(int32_t project, int32_t site) override {
    const vSiteHeader *header = Header(project, site);
    std::snprintf(text3_, sizeof text3_, "%s", header ? header->site : "");
    return text3_;
  }

  // Answers from the list as last read, without asking the server. A null name counts as an empty
  // one.
  bool Exists(const char *project, const char *site) override {
    for (const std::vector<int32_t> &indexes : list_->projects) {
      const vSiteHeader &first = list_->headers[static_cast<size_t>(indexes.front())];
      if (std::strcmp(first.project, project ? project : "") != 0)
        continue;
      for (int32_t i : indexes)
        if (std::strcmp(list_->headers[static_cast<size_t>(i)].site, site ? site : "") == 0)
          return true;
    }
    return false;
  }

  bool GetSiteCosts(const char *project, const char *site, int32_t *siteCredits, int32_t *totalCredits,
                    char *error, int32_t errorSize) override {
    last_ = server_->GetSiteCosts(account_, project, site, siteCredits, totalCredits);
    return last_.IsSuccess() || Fail(error, errorSize);
  }

  int32_t TotalSiteCount() override { return static_cast<int32_t>(list_->headers.size()); }

private:
  // Returns false in every case, so a caller can report last_ and leave in a single statement.
  bool Fail(char *error, int32_t errorSize) {
    CopyError(error, errorSize, last_.text);
    return false;
  }

  // The one place where positions are checked: a number that is negative or past the end gives
  // null, so callers test the pointer and not the numbers.
  const vSiteHeader *Header(int32_t project, int32_t site) const {
    if (project < 0 || static_cast<size_t>(project) >= list_->projects.size())
      return nullptr;
    const std::vector<int32_t> &indexes = list_->projects[static_cast<size_t>(project)];
    if (site < 0 || static_cast<size_t>(site) >= indexes.size())
      return nullptr;
    return &list_->headers[static_cast<size_t>(indexes[static_cast<size_t>(site)])];
  }

  // A failing refresh keeps the list as it was.
  bool Refresh(char *error, int32_t errorSize) {
    // The new list is built apart from list_, which the other methods go on reading until it is
    // complete.
    auto list = std::make_shared<SiteList>();
    last_ = server_->ListSites(account_, &list->headers);
    if (last_.IsFailed())
      return Fail(error, errorSize);
    for (size_t i = 0; i < list->headers.size(); ++i) {
      const char *name = list->headers[i].project;
      bool joined = false;
      for (std::vector<int32_t> &project : list->projects)
        if (strcasecmp(list->headers[static_cast<size_t>(project.front())].project, name) == 0) {
          project.push_back(static_cast<int32_t>(i));
          joined = true;
          break;
        }
      if (!joined)
        list->projects.push_back({static_cast<int32_t>(i)});
    }
    // From here on, pointers got earlier from Header or ProjectName are no longer valid.
    list_ = std::move(list);
    return true;
  }

  std::unique_ptr<WebSitesServerIntf> server_;
  StatusResult last_{0, "Success"};
  std::shared_ptr<SiteList> list_;
  char account_[256] = {};
  char text1_[256] = {};
  char text2_[256] = {};
  char text3_[256] = {};
};


} // namespace

// The caller owns the new object and has to delete it, as WebSiteSvrIntfImpl does through its
// unique_ptr.
WebSitesServerIntf *CreateWebSitesServerIntf() { return new WebSitesServerIntfImpl(); }

// The caller owns this object too. Its list is empty until Open succeeds.
WebSitesIntf *CreateWebSitesIntf() { return new WebSiteSvrIntfImpl(); }

bool ReadSiteListReply(pStreamReader &reply, std::vector<vSiteHeader> *headers) {
  int32_t count = 0;
  // A site takes at least its seven counted fields and the three numbers.
  if (!ReadReplyValue(reply, &count) || count < 0 || count > reply.Remaining() / 36)
    return false;
  std::vector<vSiteHeader> read(static_cast<size_t>(count));
  // Replies below this version carry no account field, and h.account then keeps its default.
  const bool withAccount = reply.Version() >= kSitesListAccountVersion;
  for (vSiteHeader &h : read) {
    if (reply.GetString(h.project, vSiteHeader::kProjectSize) == 0 ||
        reply.GetString(h.site, vSiteHeader::kSiteSize) == 0 ||
        reply.GetString(h.homePage, vSiteHeader::kHomePageSize) == 0 ||
        reply.GetString(h.sitePassword, vSiteHeader::kPasswordSize) == 0 ||
        reply.GetString(h.adminPassword, vSiteHeader::kPasswordSize) == 0 || !ReadReplyValue(reply, &h.maxUsers) ||
        !ReadReplyValue(reply, &h.time))
      return false;
    if (withAccount && reply.GetString(h.account, vSiteHeader::kAccountSize) == 0)
      return false;
  }
  // Reached when every site was read in full; a reply that breaks off midway leaves the caller's
  // list unchanged.
  if (headers)
    *headers = std::move(read);
  return true;
}

// Writes both numbers or neither. Unlike the list reader it does not accept null pointers, so
// GetSiteCosts passes its own locals and deals with null itself.
bool ReadSiteCostsReply(pStreamReader &reply, int32_t *siteCredits, int32_t *totalCredits) {
  int32_t a = 0;
  int32_t b = 0;
  if (!ReadReplyValue(reply, &a) || !ReadReplyValue(reply, &b))
    return false;
  *siteCredits = a;
  *totalCredits = b;
  return true;
}

// The three fields are read in the order they are sent, and values, which must not be null, is
// written once all of them are there.
bool ReadSiteValuesReply(pStreamReader &reply, SiteValues *values) {
  SiteValues read;
  if (!ReadReplyValue(reply, &read.value) || !ReadReplyValue(reply, &read.time) || !ReadReplyValue(reply, &read.amount))
    return false;
  *values = read;
  return true;
}
