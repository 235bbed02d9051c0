// QNMainForm: the service interface of the main window, through which the
// editor pages, the program editor and the upload code ask it to
// resynchronise, refresh tree nodes or enable menu items; theMainForm and
// CreateMainWindow, which makes the one main window of the program.
#pragma once

#include "defs/Cord.h"

#include <cstdint>
#include <memory>

class ControllerRT;
class DefinitionSend;
class HistoryRead;
class UploadPrecheckReads;
class ParentCheck;
class DeviceDef;
class StatusResult;
struct ResyncReads;

class QNMainForm {
public:
  virtual ~QNMainForm() = default;
  /// For the out-of-step answers 101013 ... 101016: resynchronises and
  /// answers true so that the caller retries.
  virtual bool RetryAfterResync(Cord cord, ControllerRT &rt, const StatusResult &status) = 0;
  /// RetryAfterResync in steps, for a page that reads off its GUI thread;
  /// on the GUI thread. A device definition out of step (101015) that the
  /// user agreed to resynchronise is not sent here: reads.send receives the
  /// copy to send (DefinitionSend::Send on any thread, then EndResync) and
  /// true is answered. A controller or comm out of step (101013, 101014)
  /// whose controller records points is not resynchronised here once the
  /// user agreed: reads.history receives the read of its recording state
  /// (HistoryRead::Read on any thread, then EndHistoryResync, which asks whether to
  /// send the history and resynchronises). A device that runs another
  /// program (101016) has its upload begun as BeginUpload does, reads.upload
  /// receiving its reads. Any other answer is
  /// RetryAfterResync's, reads left as they came (empty).
  virtual bool BeginResync(Cord cord, ControllerRT &rt, const StatusResult &status, ResyncReads &) {
    return RetryAfterResync(cord, rt, status);
  }
  /// On the GUI thread, after the send: "Sync Error." for a failure, which
  /// answers false; otherwise the pages show the definitions again and true
  /// tells the caller to retry.
  virtual bool EndResync(const DefinitionSend &) { return false; }
  /// On the GUI thread, after the history read: the history question and
  /// the controller's resynchronisation; true when it was resynchronised
  /// (the caller retries), false when refused or failed.
  virtual bool EndHistoryResync(const HistoryRead &) { return false; }
  /// Sync's program upload (kind 3) in steps, for a page that reads off its
  /// GUI thread; on the GUI thread. After the question (and the one about
  /// formulas that do not compile) reads receives the prechecks' run-time
  /// steps (UploadPrecheckReads::Read on any thread, then EndUpload) and true
  /// is answered; false when refused. By default the upload is made here
  /// through Sync, reads left empty, and its result answered.
  virtual bool BeginUpload(ControllerRT &rt, Cord cord, std::shared_ptr<UploadPrecheckReads> &reads) {
    reads.reset();
    return Sync(rt, cord, 3);
  }
  /// On the GUI thread, after the reads: their failure in the upload form,
  /// or the compile, the upload and the parent controller's update; true
  /// when uploaded.
  virtual bool EndUpload(UploadPrecheckReads &) { return false; }
  virtual bool Sync(ControllerRT &rt, Cord cord, int32_t kind) = 0;
  virtual bool VerifyDevice(ControllerRT &rt, ControllerRT *ownerRt, DeviceDef &device) = 0;
  virtual bool SaveNVInfo(ControllerRT &rt, DeviceDef &device, StatusResult &out) = 0;
  virtual bool RestoreNVInfo(ControllerRT &rt, DeviceDef &device, StatusResult &out) = 0;
  virtual bool ClearNV(ControllerRT &rt, DeviceDef &device, StatusResult &out) = 0;
  /// Enables or disables "Cut Blocks", "Copy Blocks" and "Delete Blocks" together.
  virtual void EnableBlockCommands(bool on) = 0;
  /// Enables "Paste Blocks".
  virtual void EnablePasteBlocks() = 0;
  /// Refreshes the selected node and its subtree from the definition at the Cord.
  virtual void RefreshNode(Cord cord) = 0;
  /// Adds a node for the definition at the Cord as the last child of its
  /// parent definition's node (the selected node when that is it), then
  /// expands that node and selects the new one.
  virtual void AddNode(Cord cord) = 0;
  /// Does nothing.
  virtual void Reserved() = 0;
  /// Rebuilds the whole tree from the project, then selects and expands the
  /// node of the Cord.
  virtual void RebuildTreeAndSelect(Cord cord) = 0;
  /// The open project's file name without folder and extension.
  virtual const char *ProjectFileName() = 0;
  /// Selects the tree node of the viewer page with that name.
  virtual void SelectPageNode(const char *pageName) = 0;
  /// Offers to save a changed project: false when the user cancelled.
  virtual bool AskSaveProject() = 0;
  /// Refreshes the selected node from the viewer page with that name.
  virtual void RefreshPageNode(const char *pageName) = 0;
  /// Keeps the parent controller of the device current after a device
  /// upload: the steps of ParentControllerCheck one after the other.
  virtual bool SyncParentController(ControllerRT &rt, Cord deviceCord, char *errorText) = 0;
  /// The same in steps, for a page that makes the reads off its GUI thread
  /// (rt is the device's run time); on the GUI thread.
  virtual std::shared_ptr<ParentCheck> ParentControllerCheck(ControllerRT &rt, Cord deviceCord) = 0;
  /// Hands the selected node's Cord to its editor page again.
  virtual void ReloadNodePage() = 0;
};

/// The main window's service interface; null while there is no main window.
extern QNMainForm *theMainForm;

/// Registers the splitter for control 1069 and creates the main window with
/// the command line (a project to open, or blank); it is theMainForm until
/// it is deleted. Answers the window, null when none was made.
QNMainForm *CreateMainWindow(const char *commandLine);
