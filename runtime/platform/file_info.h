// file_info.h — what the runtime asks about files it did not write itself: when a file was last
// written, and whether anyone but the player could have changed it; and folders only the player
// may use.
//
// The overlay loader asks both questions before it maps a compiled module (mapping runs the
// module's code), and makes its cache folders private. Any thread.
#pragma once

#include <cstdint>
#include <string>

// The file's last-write time in nanoseconds since 1970 (st_mtim here); false with errno.
bool platform_file_write_time(const char* path, uint64_t* ns);

// True when only the player can change the file or folder at `path`: the running user owns it,
// others may not write it, and its group may write it only when that group is the user's primary
// group. `mode` (when not null) receives its permission bits, also on a false answer; false too when
// the path cannot be examined (mode 0 then).
bool platform_path_private_to_user(const char* path, uint32_t* mode);
// The same question about a file already open (a descriptor of platform_file_open_read): the answer
// holds for the very file that will be read, whatever later happens to its path.
bool platform_file_private_to_user(int fd, uint32_t* mode);

// True when no one but the player (or the system's administrator) can change which file `path` leads
// to: with every link followed, the folder that holds the file is private to the user (as above),
// and each folder above it is owned by the user or the administrator and writable by no one else,
// unless it is sticky (a shared temporary folder, where no one may move another's entries). On a
// false answer `where` (when not null) names the folder that failed, or the path when it cannot be
// followed, and `mode` its permission bits. The file itself is not judged here.
bool platform_path_folders_trusted(const char* path, std::string* where, uint32_t* mode);

// Creates the folder and any missing parents, each new one accessible to the player alone (0700
// here); existing folders keep their access. True when the folder exists afterwards.
bool platform_folder_create_private(const char* path);
