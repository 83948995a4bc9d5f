// The private folder that holds this user's shared files, and the rule for shared object names.
#pragma once

#include <string>

// The subfolder name, the same for the application and the plug-in.
inline constexpr const char* kSharedMemoryFolderName = "com.quorvane.tolvan3";

// Creates the shared-memory folder when missing and returns its path (UTF-8, no trailing "/").
//
// The folder is $XDG_RUNTIME_DIR/com.quorvane.tolvan3 when XDG_RUNTIME_DIR is an absolute path
// to a directory of the effective user that no one else may enter; otherwise it is the same
// subfolder inside a per-user folder tolvan-<uid> under $TMPDIR (when absolute) or /tmp. Both
// ends derive it from the same environment. Every folder it creates is 0700, and every folder it
// uses must be a real directory (not a link) owned by the effective user with no group or other
// access; anything else, or a path over 1024 bytes, throws std::runtime_error
// "Cannot create directory for shared memory file.", followed by the folder and the system's
// reason when the folder could not be made (a full disk, say).
std::string IPCGetSharedMemoryDir();

// True for the names a shared file, lock or condition may have: 1 to 31 characters of
// [A-Za-z0-9]. Such a name can neither leave the folder nor exceed the semaphore name limit.
bool IsValidSharedObjectName(const std::string& name);
