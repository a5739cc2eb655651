// Files and folders that hold the store's data (the data folder, the store
// and its companions, logs, copies, backups) are the owner's alone, whatever
// the umask: made so from birth, never opened up to others and closed
// afterwards. Files the user asks for (exports) keep the usual modes.
#pragma once

#include <sys/types.h>

#include <string>

namespace tamro {

inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateFolderMode = 0700;

// Makes the folder `path` and every missing folder above it, each made here
// with kPrivateFolderMode; folders already there keep theirs. 0, or the
// errno of what stopped it. `made` (when given) tells whether `path` itself
// was made here.
int make_private_folders(const std::string& path, bool* made = nullptr);

// Creates an empty file at `path` with kPrivateFileMode, only when nothing
// is there (no link followed): 0, or the errno (EEXIST when something is).
// A file SQLite or a copy then fills keeps that mode.
int create_private_file(const std::string& path);

enum class OwnerOnly {
    Already,     // no group or other bits
    Now,         // they were taken off
    LeftAlone,   // not this user's, not a plain file with one name or a folder, or cannot be told
};

// Takes the group and other bits off the file open at `fd` (any open mode,
// O_PATH too) when it is this user's own: a folder, or a regular file with
// one name (another name may be somebody else's way to it).
OwnerOnly keep_to_owner(int fd);

// The same for what lies at `path`, looked at without following a link and
// without opening it for reading or writing (a FIFO would block, and closing
// a descriptor of a store file would drop this process's SQLite locks on it).
OwnerOnly keep_to_owner(const std::string& path);

}  // namespace tamro
