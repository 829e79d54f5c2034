// Where the platform stand-ins keep their state on disk: one root for everything when
// FDK_PLATFORM_ROOT is set (tests and the demo), else the usual Linux places.
#pragma once

#include <string>

namespace platform {

// The root in use, ending in '/', or empty when none is set (the usual places apply).
std::string platformRoot();

// Test seam: `root` replaces FDK_PLATFORM_ROOT for this process; empty goes back to the variable.
void setPlatformRoot(const std::string& root);

// Machine-wide state (the HKLM hive): <root>/machine/ or /etc/norvex/.
std::string machineStateFolder();
// The user's state (the HKCU hive): <root>/user/ or $XDG_CONFIG_HOME/norvex/ (~/.config/norvex/).
std::string userStateFolder();
// Run-time rendezvous points (mailslots): the folder FDK_RUNTIME_FOLDER hands in (checked before a user
// namespace was entered, as checkedRuntimeFolder() gives it), else <root>/run/, else
// $XDG_RUNTIME_DIR/norvex/ where that is an absolute path of a folder of this user's own with mode 0700,
// else /tmp/norvex-<uid>/, with this user's id outside its user namespace.
std::string runtimeFolder();
// XDG_RUNTIME_DIR as it is set, when runtimeFolder() passes it over; empty when it is used or unset, or
// a platform root or a checked folder is set.
std::string passedOverRuntimeDir();
// What keeps the run-time folder from being used (privateFolderProblem(), and a folder handed in that
// is no longer the one checked); empty when it may be used, made private to this user.
std::string runtimeFolderProblem();
// The run-time folder, once runtimeFolderProblem() found nothing, as FDK_RUNTIME_FOLDER hands it in:
// "<device>:<inode>:<real path>"; empty when it cannot be read.
std::string checkedRuntimeFolder();
// False in a user namespace that does not map the machine's root: the users it does not map, root among
// them, all show as the overflow user there.
bool rootToldApart();

// The user's temporary folder, ending in '/': <root>/tmp/ or ${TMPDIR:-/tmp}/norvex-<uid>/ (the uid
// outside its user namespace). It is made private to this user (a real folder of ours, mode 0700), since
// the program deletes and refills fixed names in it; empty when that cannot be had (someone else's
// folder or a link in the way).
std::string userTempFolder();
// Removes the user's temporary folder when nothing is in it (the program's end), so that a run leaves
// no empty folder behind; one that holds anything stays as it is.
void removeUserTempFolderIfEmpty();

// Creates `folder` and its missing parents (mode `mode` for the ones it makes). True when it is a
// folder afterwards.
bool makeFolders(const std::string& folder, unsigned mode);

// Creates `folder` for this user only: a real folder (not a link) owned by us with mode 0700,
// made so when we own it. Each folder on the way must be ours or root's and closed to others (a link
// there is followed, and the folders on its target's way are held to the same); below a shared folder
// (others may write it, sticky, such as /tmp) each must be a real folder of ours closed to others,
// since another user could have made it first. Where root cannot be told apart (rootToldApart()), a
// folder counts as root's only on the way to the checked run-time folder. False when someone else's
// folder, one others may write, or a link below a shared folder is in the way.
bool makePrivateFolder(const std::string& folder);
// The same, saying what is in the way (which folder, and why); empty when the folder is private.
std::string privateFolderProblem(const std::string& folder);

// Points the platform root at a folder for the lifetime of a scope (tests).
class platformRootScope {
  public:
    explicit platformRootScope(const std::string& root) { setPlatformRoot(root); }
    ~platformRootScope() { setPlatformRoot(""); }
    platformRootScope(const platformRootScope&) = delete;
    platformRootScope& operator=(const platformRootScope&) = delete;
};

} // namespace platform
