// The main program's start-up and leaving: AppInit brings up the program's
// services in their fixed order and makes the main window; AppExit, once the
// message loop has ended, stops and releases them in reverse order, so that
// no worker thread runs while the statics are destroyed.
//
// Start-up, in this order:
//   1 the hosted controller's password emptied (a blank one accepts any
//     client; nothing in the program sets it and only this host reaches it)
//   2 the LED manager
//   3 the OEM configuration (failure: "OEM Initialization error", false);
//     then the server texts of the OEM configuration, the blob cipher key,
//     the support address and the services and run times the project uses
//   4 the two page-source folders
//   5 the port search, 6 the local HTTP port
//   7 the identity server (loopback only), 8 the local HTTP server
//   9 the file sets, 10 the web viewer's server manager, the server's receiver
//  11 the application log, the monitor transport, "Started."
//  12 the history recorder, 13 the e-mailer
//  14 the instance tag and the virtual-node client
//  15 the network interface
//  16 the editors' custom controls, 17 the node pages into the main
//     window's page table, then the main window
//  18 the clipboards, 19 the Bluetooth server
//
// A service that cannot be made leaves its holder empty; a log line says
// which, and start-up goes on.
#pragma once

#include <cstdint>
#include <string>

class FileSet;
class HTTPServer;
class ResourceSet;
class UdpIDserver;

/// The main program's identity and the version its identity server answers.
inline constexpr const char *kQuillonIdentity = "Quillon";
inline constexpr uint32_t kQuillonIdentityVersion = 100;
/// At most this many identity queries in the port search.
inline constexpr int32_t kPortSearchQueries = 10;
/// The source name of start-up's log lines.
inline constexpr const char *kStartupLogSource = "QNmain";

/// The forms entry's hook over the program's own resources.
bool AppInit(const char *commandLine);
/// The same over another resource set (tests).
bool AppInitWith(const char *commandLine, const ResourceSet &resources);
/// Stops and releases what AppInit made, last made first; the process
/// pointers go back to their blank objects before their services go. Safe to
/// call when AppInit failed or never ran, and a second time.
void AppExit();

/// The port search of step 5: from first, asks the identity service on
/// "localhost" port + 200 with a fresh socket each time; an answer moves on
/// to the next port, no answer ends the search there. After ten answers the
/// search stops at first + 10 without asking again.
int32_t FindLocalHttpPort(int32_t first);

/// Where start-up finds the page sources: the built or installed resources
/// folder (QUILLON_RESOURCES moves it) with "StaticPageSources/" and
/// "PageSources/".
std::string StaticPageFolder();
std::string PageSourceFolder();

/// What start-up keeps (null when not made, or after AppExit).
UdpIDserver *LocalIdentityServer();
HTTPServer *LocalHttpServer();
FileSet *StaticFileSet();
FileSet *PageSourceFileSet();
/// The ids of the editors' custom controls step 16 registers, in order.
inline constexpr int32_t kEditorControlIds[] = {1396, 1047, 2138, 1928, 128, 129};
/// The hardware picture of the device pages, registered by the node pages.
inline constexpr int32_t kHardwarePictureControl = 1047;
