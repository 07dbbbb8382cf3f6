#include "platform/process/internal/raw_tree_removal.posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::posix {

namespace {

constexpr int max_depth = 32;
constexpr int passes_per_folder = 3;
// However the tree is shaped, its removal looks at no more entries than this.
constexpr long entry_budget = 1L << 20;
long entries_left = 0;

// One listing buffer per level: a folder's listing is still being read while
// the folders in it are emptied.
alignas(8) char listings[max_depth + 1][4096];

bool remove_entry(int parent, const char* name, int depth);

// One pass over the folder open as `folder`, removing each entry; whether it
// removed any.
bool remove_entries(int folder, int depth) {
    bool removed = false;
    for (;;) {
        const long got = syscall(SYS_getdents64, folder, listings[depth], sizeof listings[depth]);
        if (got <= 0) return removed;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
            unsigned short record = 0;
            std::memcpy(&record, listings[depth] + at + 16, sizeof record);
            const char* name = listings[depth] + at + 19;
            at += record;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            removed = remove_entry(folder, name, depth + 1) || removed;
        }
    }
}

// Removes `name` in `parent` (AT_FDCWD for a path), `depth` levels below the
// tree's root, with what it holds; whether it did.
bool remove_entry(int parent, const char* name, int depth) {
    if (entries_left <= 0) return false;
    --entries_left;
    if (syscall(SYS_unlinkat, parent, name, 0) == 0) return true;
    // Linux refuses to unlink a folder with EISDIR; a link is never one.
    if (errno != EISDIR) return false;
    if (depth <= max_depth) {
        // Our own tree: its owner's rights back, so that it can be listed and emptied.
        (void)syscall(SYS_fchmodat, parent, name, 0700);
        const int folder =
            static_cast<int>(syscall(SYS_openat, parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder >= 0) {
            // Entries removed while the listing is read may shift it: look again
            // while a pass removes something.
            for (int pass = 0; pass < passes_per_folder && remove_entries(folder, depth); ++pass) {
                (void)syscall(SYS_lseek, folder, 0, SEEK_SET);
            }
            (void)syscall(SYS_close, folder);
        }
    }
    return syscall(SYS_unlinkat, parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

bool remove_tree_raw(const char* path) {
    entries_left = entry_budget;
    (void)remove_entry(AT_FDCWD, path, 0);
    struct stat left {};
    return fstatat(AT_FDCWD, path, &left, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

}  // namespace platform::posix
