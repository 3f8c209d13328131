// Files replaced whole: the new content goes to a temporary file beside the old one, which then
// takes the file's name (rename), so a failure or a kill at any moment leaves the complete old
// file or the complete new one. A temporary is named after the file, ".tmp" and six letters or
// digits ("run.zor.tmpa8Zk2Q"), and its writer holds it locked (flock)
// for as long as it exists under that name: a temporary that nobody holds is one a killed writer
// left behind, and only such a one is ever removed.
//
// Paths are the file system's (UTF-8 bytes). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::storage {

// Between the file's name and the six letters of its temporaries. Long enough that the names a
// person gives copies ("latest_zor.pol.backup") are never taken for a killed writer's.
inline constexpr std::string_view temporary_infix = ".tmp";

// Creates and locks a new temporary beside `path`; its mode is what the umask leaves of 0666, as
// for any new file. The descriptor (close-on-exec), with the temporary's path in `temporary`; -1
// with errno set when none could be made.
int create_temporary_beside(const std::string& path, std::string& temporary);

// Removes the temporaries of `path` that killed writers left: regular files beside it named
// exactly as create_temporary_beside names them, that no writer holds. Anything else of a
// similar name (a folder, a FIFO, a name of another length) is left alone.
void remove_stale_temporaries(const std::string& path);

// Makes a rename in the folder of `path` durable: 0, or the errno of a failing sync. A folder this
// process may not read (write and search rights only) cannot be synced and gives 0.
int sync_folder_of(const std::string& path);

// Replaces the file at `path` whole with `bytes`: stale temporaries first (on a nearly full disk
// they would take the room the new file needs), then a new temporary written, synced and renamed
// into place, and the folder synced. A replaced file keeps its mode; a new one gets what the
// umask leaves. Empty on success, else the reason (the system's error text). A failure before
// the rename leaves the file untouched and the temporary gone; one after it (closing the new file,
// syncing the folder) leaves the new file in place, perhaps not yet on the disk.
std::string replace_file(const std::string& path, std::string_view bytes);

// The folder of a path ("." for a bare name, "/" for a file at the root).
std::string folder_of(const std::string& path);

}  // namespace platform::storage
