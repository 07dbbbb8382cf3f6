// What a thread stopped at one of ntdll's watched entry points is calling:
// the call named as on Linux, with its flags in Linux's numbers, and its
// paths as Windows gives them; and the watch's root in the forms in which
// Windows may spell a path under it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/call_watch/call_watch.hpp"
#include "platform/call_watch/internal/debuggee.windows.hpp"

namespace platform::windows {

// Decodes the call at `entry` of the thread whose registers (at the entry,
// before the stub has run) are `context`, in `process`. The paths are the
// raw forms: NT object names ("\??\C:\..."), final paths ("\\?\C:\...").
// None for a call let through unread: a change of a file's information
// other than a rename, a deletion or a new size, a disposition that keeps
// the file, or an open of an existing file that neither reads, writes nor
// deletes it (the handle a rename or an attribute query takes).
std::optional<WatchedCall> decoded_call(NtEntry entry, HANDLE process, const CONTEXT& context);

// The watch's root and the forms that name it: as given, its final path
// (links and short names resolved), and on Wine its Unix path through the Z:
// drive.
class RootForms {
public:
    explicit RootForms(std::string root);
    // `path` in any of Windows's forms as the root in the form it was given,
    // then the path's names below it separated by '/' (as on Linux, so that
    // what names a file below the root reads the same on both); none when
    // the path does not lie under the root.
    std::optional<std::string> under_root(std::string_view path) const;

private:
    std::string given_;
    std::vector<std::string> keys_;  // lower case, '/' between names, none at the end
};

}  // namespace platform::windows
