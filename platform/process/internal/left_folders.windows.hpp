// Folders left by programs killed outright, on Windows: while its program
// lives, a folder has a marker beside it, "<folder>.shr-in-use", held open
// without sharing and holding a fixed text. A marker that can be opened has
// lost its owner.
#pragma once

#include <string>

namespace platform::windows {

// Makes the marker of `folder` and holds it open; null when it cannot be made
// (a warning says so). Not inherited: a product process must not hold it.
void* hold_folder_marker(const std::string& folder);
// Closes the marker; it is deleted when `folder` is no longer there, and
// kept for a later removal when it is.
void release_folder_marker(void* marker, const std::string& folder);
// Removes each folder in `parent` whose marker has lost its owner, and then
// its marker; a folder that cannot be removed yet keeps its marker. A file
// with a marker's name but not its text is left alone.
void remove_left_folders(const std::string& parent);

}  // namespace platform::windows
