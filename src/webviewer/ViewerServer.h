// ViewerServer: the local web viewer's server manager. It is the local HTTP
// server's receiver: it turns each request's URL into a request record,
// answers the browser's few control requests itself (tab closing, close
// pending, the connection index) and hands everything else to the served
// site's queue, the static file queue or the data requestor, whose threads
// produce the answers; the HTTP server's request thread only parses and
// posts. The page editor starts it for a browser preview, polls
// IsViewerOpen and stops it when the preview ends.
//
// URLs: <scheme>//<host:port>/<a>/<b>/<c>/<page>/<file or command>; the
// first three path segments are not read (the preview uses PREVIEW, PROJECT
// and SITENAME). Commands (POST): GetV, GetHistData, GetHistDataLink,
// SetData, GetTxIdConIx, TabClosing, ClosePending. Error answers carry their
// text as a text/plain body.
//
// Views: every page open in a browser posts ClosePending with a name of its
// own as the body and keeps it open; it is answered 503 when the preview
// stops, and 204 when the same view asks again (a page brought back from
// the browser's page cache). TabClosing with that name says the view is
// going; once no view is left and no page asks for anything more, the
// preview is closed.
#pragma once

#include <cstdint>

class FileSet;
class HTTPReceiver;
class HTTPServer;

/// Request kinds of ParseViewerUrl.
enum : int32_t {
  kVRNone = 0,
  kVRFile = 1,
  kVRValues = 2,
  kVRHist = 3,
  kVRSetValue = 4,
  kVRConIx = 5,
  kVRKick = 6,
  kVRLogin = 7,
  kVRLogout = 8,
  kVRClosePending = 9,
  kVRTabClosing = 10,
  kVRHistLink = 11,
};

/// The request record of one URL.
struct ViewerRequest {
  static constexpr int kNameSize = 256;
  int32_t kind = kVRNone;
  char page[kNameSize] = {};
  char file[kNameSize] = {};
  /// The file segment carried "?admin". Kept for the record only: no right
  /// is ever taken from a request.
  uint8_t admin = 0;
};

/// The record of a full request URL (scheme, host and port, path, query).
ViewerRequest ParseViewerUrl(const char *url);

/// The page editor's side; the manager stores it and calls nothing on it.
class qnViewerServerMgrParent {
public:
  virtual ~qnViewerServerMgrParent() = default;
  virtual void ViewerServerChanged() = 0;
};

class qnViewerServerMgr {
public:
  virtual ~qnViewerServerMgr() = default;
  /// Builds a new served site over the open project (releasing the previous
  /// one: its waiting requests are answered 503, the one in progress
  /// finishes first) and (re)starts the HTTP server with this manager as its
  /// receiver. False, *errorText pointing at the server's text and the
  /// manager not running, when the server cannot start.
  virtual bool Start(const char **errorText) = 0;
  /// Stops serving POSTs (answered 503 from now on) and answers every open
  /// view's close request 503; the HTTP server and the site stay.
  virtual void Stop() = 0;
  virtual void SetParent(qnViewerServerMgrParent *parent) = 0;
  /// False once a TabClosing left no view open and nothing was asked since,
  /// from the third call and two seconds after it on: a page that follows
  /// in the same tab (a link, Back, Forward) keeps the preview.
  virtual bool IsViewerOpen() = 0;
  /// Whether a browser has fetched a page ("page.html") since the last
  /// Start: the preview's opener may give up on a browser that did open it.
  virtual bool PageServed() const = 0;
  /// The manager as the HTTP server's receiver: start-up starts the server
  /// with it, so a browser meets the manager before the first Start (named
  /// images and static files served, other GETs 404, POSTs 503).
  virtual HTTPReceiver *Receiver() = 0;
};

/// A new manager over the HTTP server and the static file set (neither
/// owned; the file set may be null), owned by the caller. Its request and
/// response queue threads run until it is deleted; delete it only after the
/// HTTP server has stopped.
qnViewerServerMgr *CreateqnViewerServerMgr(HTTPServer *server, FileSet *staticFiles);

/// The program's manager, made at start-up (null before and after); the
/// page editor reaches it here.
qnViewerServerMgr *TheViewerServerMgr();
void SetViewerServerMgr(qnViewerServerMgr *manager);
