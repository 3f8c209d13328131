// Inside the shell unit: what a folder's status tells of its sub-folders without reading it.
#pragma once

#include <sys/stat.h>

#include <optional>

namespace platform::shell {

// Whether the folder whose status (links followed) is `status` has a sub-folder, from its link
// count alone: file systems that count a folder's sub-directories in its links (ext4, xfs,
// tmpfs) give more than 2 to a folder that has one, so that answer is yes. Otherwise unknown,
// and the folder must be read: 2 leaves links to folders possible, and below 2 (btrfs, or ext4
// past its count) the file system does not count.
std::optional<bool> subfolder_from_link_count(const struct stat& status);

}  // namespace platform::shell
