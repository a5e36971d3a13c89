#include "DataFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

namespace backend {

namespace {

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why an entry with this status is not the user's alone; empty when it is.
std::string notPrivate(const struct stat &info, uid_t user)
{
    if (info.st_uid != user)
        return "belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return "can be written by other users (mode " + octal(info.st_mode) + ")";
    return {};
}

[[noreturn]] void refuse(const std::filesystem::path &folder, const std::string &what, const std::string &why)
{
    throw UnsafeDataFolder("refusing the data folder " + folder.string() + ": " + what + " " + why
                           + "; the folder holds every account's data and the signing key, so it and everything in it "
                             "must be yours and writable by you alone (give --data a folder of your own)");
}

} // namespace

void prepareDataFolder(const std::filesystem::path &folder)
{
    std::error_code error;
    const bool made = std::filesystem::create_directories(folder, error);
    if (error)
        throw UnsafeDataFolder("cannot make the data folder " + folder.string() + ": " + error.message());
    // A folder made now may have been left open by the umask.
    if (made)
        ::chmod(folder.c_str(), 0700);

    const uid_t user = ::geteuid();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw UnsafeDataFolder("the data folder " + folder.string() + " is not a folder");
    if (const auto why = notPrivate(info, user); !why.empty())
        refuse(folder, "it", why);

    // Everything in it, without following links out of it: a link counts
    // as what it points to, and as its own owner's.
    std::filesystem::recursive_directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::recursive_directory_iterator(); entries.increment(error)) {
        const auto &path = entries->path();
        const std::string name = path.lexically_relative(folder).string() + " in it";
        struct stat own {};
        if (::lstat(path.c_str(), &own) != 0)
            continue; // gone since it was listed
        if (S_ISLNK(own.st_mode)) {
            if (own.st_uid != user)
                refuse(folder, name, "belongs to another user (uid " + std::to_string(own.st_uid) + ")");
            struct stat target {};
            if (::stat(path.c_str(), &target) != 0)
                refuse(folder, name, "is a link to nothing");
            if (const auto why = notPrivate(target, user); !why.empty())
                refuse(folder, name, "links to a file that " + why);
            continue;
        }
        if (const auto why = notPrivate(own, user); !why.empty())
            refuse(folder, name, why);
    }
    if (error)
        throw UnsafeDataFolder("cannot read the data folder " + folder.string() + ": " + error.message());

    // Private, as it holds the keys and every user's data.
    if (::chmod(folder.c_str(), 0700) != 0)
        throw UnsafeDataFolder("cannot make the data folder " + folder.string() + " private");
}

} // namespace backend
