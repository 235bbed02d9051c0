// ProjectMgr: the open project (controllers with everything below them,
// viewer pages, users, named images, the project path and the changed flag),
// its look-ups by address, tree navigation and unique names, and the
// process-wide holder through which the whole program reaches it.
#pragma once

#include "base/RefHolder.h"
#include "defs/Cord.h"

#include <cstdint>
#include <functional>

class Blob;
class bStreamPlus;
class CommDef;
class ControllerDef;
class ControllerRT;
class DeviceDef;
class FncBlkDef;
class MutableNameList;
class PageDef;
class QNDef;
class vDigitalImgItemDef;
class vImgItemDef;
struct UserRec;

inline constexpr const char kNoUniqueName[] = "----";

class ProjectMgr {
public:
  virtual ~ProjectMgr() = default;

  // Opening and saving. The error texts point at the project's last error.
  /// Loads the project file; on failure the previous project stays as it was.
  virtual bool OpenProject(const char *path, int32_t reserved, const char **error) = 0;
  /// The same as LoadFromMemory.
  virtual bool OpenFromMemory(const uint8_t *data, int32_t length, const char **error) = 0;
  /// Loads a project image held in memory and makes the run times of its
  /// controllers; on failure the previous project and its run times stay as
  /// they were. The path becomes empty.
  virtual bool LoadFromMemory(const uint8_t *data, int32_t length, const char **error) = 0;
  /// The whole project image in a new array of exactly its length, owned by
  /// the caller (delete[]); null and 0 when memory ran out.
  virtual void SaveToMemory(uint8_t **data, int32_t *length) = 0;
  /// The whole project image written into the stream from its start,
  /// replacing what it held. The stream keeps its block, so a caller that
  /// saves again and again into one stream reuses its memory instead of
  /// taking a fresh array each time. False, and the stream empty, when the
  /// image could not be written whole (memory ran out).
  virtual bool SaveToStream(bStreamPlus *stream) = 0;
  /// Writes the project file to the path; clears the changed flag. On
  /// failure the text names the file and the system's reason.
  virtual bool Save(const char **error) = 0;
  /// Saves as Save does under path (at most 255 characters), which becomes
  /// the project's path once the file is written; a failed save keeps the
  /// previous path.
  virtual bool SaveAs(const char *path, const char **error) = 0;
  virtual const char *GetPath() = 0;
  virtual bool IsChanged() = 0;

  // Look-ups by address. None answers null.
  /// The controller named "DefaultController", made when there is none.
  virtual ControllerDef *GetDefaultController() = 0;
  virtual QNDef *GetDefByCord(const Cord &cord) = 0;
  /// The dotted path of the definitions from firstLevel down to the Cord's
  /// level, cut to fit size with its terminator. Returns buffer.
  virtual char *GetCordText(char *buffer, int32_t size, const Cord &cord, int32_t firstLevel) = 0;
  /// A top-level controller or the controller a device carries, by name.
  virtual ControllerDef *GetControllerByCord(const Cord &cord) = 0;
  virtual CommDef *GetCommByCord(const Cord &cord) = 0;
  virtual DeviceDef *GetDeviceByCord(const Cord &cord) = 0;
  /// By the block name; the block index is not used.
  virtual FncBlkDef *GetBlockByCord(const Cord &cord) = 0;
  /// The QNDef flag of the definition, 0 when none.
  virtual uint8_t GetDefFlag(const Cord &cord) = 0;

  // Tree navigation; the empty Cord when the step does not exist.
  virtual Cord GetFirstChildCord(const Cord &cord) = 0;
  virtual Cord GetNextSiblingCord(const Cord &cord) = 0;

  // Controllers.
  virtual int32_t ControllerCount() = 0;
  /// The first controller with exactly that name, -1 when none.
  virtual int32_t FindController(const char *name) = 0;
  virtual ControllerDef *GetController(int32_t index) = 0;
  /// Removes the controller and its run time, and marks the project
  /// changed; an index out of range does nothing.
  virtual void DeleteController(int32_t index) = 0;
  /// Removes the controller, comm or device the Cord names; returns the
  /// level acted on, 0 when nothing was removed.
  virtual int32_t DeleteByCord(const Cord &cord) = 0;
  /// Adopts the controller, makes its run time and appends it; the project
  /// is changed (a project read from its file holds no change).
  virtual ControllerDef *AddController(const RefHolder<ControllerDef> &controller) = 0;
  /// The same, inserting before index; an index beyond the count inserts
  /// nothing and changes nothing (the run time is made all the same).
  virtual void InsertController(const RefHolder<ControllerDef> &controller, int32_t index) = 0;
  /// The controller at index gives way to another of its name (its imported
  /// copy): the new one takes its place with a run time of its own, and its
  /// devices go on with the history the old one's recorded. An index out of
  /// range does nothing.
  virtual void ReplaceController(int32_t index, const RefHolder<ControllerDef> &controller) = 0;
  virtual bool IsControllerNameFree(const char *name) = 0;
  virtual const char *NewControllerName() = 0;
  virtual const char *NewControllerNameForModel(int32_t model) = 0;
  /// base, else its numbered successors; "----" after 100 tries. Valid until
  /// the next call.
  virtual const char *MakeUniqueName(const char *base) = 0;
  /// A definition got a new name or moved: run times, controllers and pages
  /// follow.
  virtual void UpdateRefs(const Cord &from, const Cord &to) = 0;

  // Run times.
  /// The run time kept under the Cord's controller name, or null.
  virtual ControllerRT *GetControllerRT(const Cord &cord) = 0;
  /// Adopts the controller and keeps a new run time for it, without adding
  /// it to the controller list.
  virtual void AddControllerRT(ControllerDef *controller) = 0;
  virtual void RecreateControllerRT(const Cord &cord) = 0;
  /// A shared holder of the run time kept under the controller name (empty
  /// when none), taken under the lock every change of the run-time map takes:
  /// for threads other than the GUI thread, which keep the holder while they
  /// call the run time.
  virtual RefHolder<ControllerRT> HoldControllerRT(const char *controllerName) = 0;
  /// Changes with every change of the run-time map (a run time made,
  /// renamed, removed or the whole map replaced), to a value no project of
  /// the process had before and never 0: a cache of run-time holders filled
  /// at one value is stale at another, whichever project answers it.
  virtual uint64_t RunTimesChange() = 0;
  /// The project is closed: every run time is shut down (ControllerRT::
  /// Shutdown) and let go, whoever still holds the project or one of its run
  /// times. A run time the project lets go in any other way (a controller
  /// removed, a run time made anew, another project loaded) is shut down as
  /// well, before its successor is made, unless the map still holds it under
  /// another name.
  virtual void StopRunTimes() = 0;

  // Home page, users and named images.
  virtual void SetHomePage(const char *name) = 0;
  virtual const char *GetHomePage() = 0;
  virtual int32_t UserCount() = 0;
  virtual UserRec *GetUser(int32_t index) = 0;
  virtual void AddUser(const char *name, const char *password, const char *homePage) = 0;
  /// An index out of range does nothing.
  virtual void DeleteUser(int32_t index) = 0;
  /// The names of the images some item shows, in name order; the others
  /// are dropped first (DropBlobIfUnused). The caller owns the list.
  virtual MutableNameList *GetBlobNames() = 0;
  virtual Blob *GetBlob(const char *name) = 0;
  /// A shared holder of the named image (empty when none), taken under the
  /// lock every change of the images takes; for threads other than the GUI
  /// thread.
  virtual RefHolder<Blob> HoldBlob(const char *name) = 0;
  /// The project takes the blob, replacing one of the same name.
  virtual void SetBlob(const char *name, Blob *blob) = 0;
  /// Removes the image unless an image item or either image of a custom
  /// digital item shows it; false for a blank name and for an image in use.
  virtual bool DropBlobIfUnused(const char *name) = 0;
  /// Every image item showing oldName takes the image kind, name and file
  /// path of def; then DropBlobIfUnused(oldName). True at once for a blank
  /// oldName.
  virtual bool ReplaceImageItems(const char *oldName, const vImgItemDef &def) = 0;
  /// Every image of a custom digital item named oldName takes the kind and
  /// name of the same image (first or second) of def; then
  /// DropBlobIfUnused(oldName). True at once for a blank oldName.
  virtual bool ReplaceCustomItemImages(const char *oldName, const vDigitalImgItemDef &def) = 0;

  // Pages.
  virtual int32_t PageCount() = 0;
  virtual int32_t FindPage(const char *name) = 0;
  virtual PageDef *GetPage(int32_t index) = 0;
  virtual bool IsPageNameFree(const char *name) = 0;
  /// A new page of that name appended to the project (which is marked changed).
  virtual PageDef *NewPage(const char *name) = 0;
  /// An index out of range does nothing.
  virtual void DeletePage(int32_t index) = 0;
  /// A copy of page index appended under newName (the project is marked
  /// changed); null for an index out of range.
  virtual PageDef *CopyPage(int32_t index, const char *newName) = 0;
  /// A free page name made from text (at most 98 characters of it): text
  /// itself, or, when it ends in a number n, the text without the number
  /// followed by n + 1, n + 2 … (the number is then removed from text, which
  /// must be writable); text without a number is tried with 2, 3 … Valid
  /// until the next call.
  virtual const char *MakeUniquePageName(char *text) = 0;
  /// Every link item opening oldName opens newName (at most 255 characters).
  /// Not a change of its own.
  virtual void RenamePageLinks(const char *oldName, const char *newName) = 0;
  /// Adds name and every page reachable from it through links, each once,
  /// depth first; nothing when no page has that name.
  virtual void CollectLinkedPages(const char *name, MutableNameList *list) = 0;
  /// On the page and the pages reachable from it, the point items and graph
  /// curves that use their block's format take it again (digital flag,
  /// range, decimals, units; a blank curve label the block's name). Not a
  /// change of its own.
  virtual void RefreshPagePoints(const char *startPage) = 0;

  // Page and viewer files. The error texts point at the project's last error.
  /// Writes page index as a page-definition file.
  virtual bool SavePageFile(const char *path, int32_t index, const char **error) = 0;
  /// Appends the page a page file holds (either body) under a free name and
  /// takes the named images it carries; null on failure.
  virtual PageDef *ImportPageFile(const char *path, const char **error) = 0;
  /// Writes the stand-alone viewer file holding the whole project.
  virtual bool SaveViewerFile(const char *path, const char *homePage, uint64_t value, uint8_t flag,
                              const char **error) = 0;
  /// Loads the project a viewer file holds as OpenProject does (the path
  /// becomes the viewer file's); homePage receives at most 255 characters
  /// and needs 256 bytes. On failure the previous project stays.
  virtual bool LoadViewerFile(const char *path, char *homePage, uint64_t *value, uint8_t *flag,
                              const char **error) = 0;
};

/// A new, empty, unchanged project.
ProjectMgr *CreateProjectMgr();

/// The open project. The main window replaces it on New and Open, releasing
/// (and so deleting) the previous one, through ReplaceOpenProject; the GUI
/// thread reads it directly.
extern RefHolder<ProjectMgr> theProjectMgr;

/// A shared copy of theProjectMgr taken under the lock ReplaceOpenProject
/// takes: how the other threads (the web viewer's) reach the open project.
RefHolder<ProjectMgr> HoldOpenProject();
/// Replaces theProjectMgr under that lock; after the lock the previous
/// project stops its run times (StopRunTimes) and is released (and deleted
/// once no other thread holds it).
void ReplaceOpenProject(RefHolder<ProjectMgr> project);

/// The thread that edits the open project (the GUI thread) and how other
/// threads hand it work: what that thread edits in place (pages and their
/// items) is read consistently only on it. The program installs the poster
/// on its GUI thread, which becomes the project's thread; an empty poster
/// uninstalls it. The poster queues the work and answers false when it
/// cannot.
using ProjectThreadPoster = std::function<bool(std::function<void()>)>;
void SetProjectThreadPoster(ProjectThreadPoster poster);
/// True on the project's thread, and everywhere while no poster is
/// installed (then the one thread that edits the project is the caller's).
bool OnProjectThread();
/// Queues work for the project's thread; false when there is no poster or
/// it refused.
bool PostToProjectThread(std::function<void()> work);
