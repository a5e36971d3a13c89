#include "DataFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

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

// Closes a descriptor when it goes.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f)
        : fd(f)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
};

// Everything in the folder open as `dir`, through that handle, without
// following links out of it: a link counts as what it points to, and as its
// own owner's. `prefix` names the entries in messages.
void checkEntries(const std::filesystem::path &folder, int dir, const std::string &prefix, uid_t user)
{
    const int listFd = ::dup(dir);
    if (listFd < 0)
        throw UnsafeDataFolder("cannot read the data folder " + folder.string() + ": " + std::strerror(errno));
    DIR *list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        throw UnsafeDataFolder("cannot read the data folder " + folder.string() + ": " + std::strerror(errno));
    }
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(list);

    for (const auto &name : names) {
        const std::string shown = prefix + name + " in it";
        struct stat own {};
        if (::fstatat(dir, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since it was listed
        if (S_ISLNK(own.st_mode)) {
            if (own.st_uid != user)
                refuse(folder, shown, "belongs to another user (uid " + std::to_string(own.st_uid) + ")");
            struct stat target {};
            if (::fstatat(dir, name.c_str(), &target, 0) != 0)
                refuse(folder, shown, "is a link to nothing");
            if (const auto why = notPrivate(target, user); !why.empty())
                refuse(folder, shown, "links to a file that " + why);
            continue;
        }
        if (const auto why = notPrivate(own, user); !why.empty())
            refuse(folder, shown, why);
        if (S_ISDIR(own.st_mode)) {
            Descriptor inner(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (inner.fd < 0)
                continue; // gone, or swapped for something else, since it was looked at
            struct stat opened {};
            if (::fstat(inner.fd, &opened) != 0 || opened.st_ino != own.st_ino || opened.st_dev != own.st_dev)
                refuse(folder, shown, "changed while it was checked");
            checkEntries(folder, inner.fd, prefix + name + "/", user);
        }
    }
}

// Every folder above `resolved` (a path without links), from the root down:
// each must be the user's or root's, and one that others may write must keep
// them to their own entries (the sticky bit). Otherwise another user could
// rename the data folder away and put one of theirs in its place.
void checkParents(const std::filesystem::path &folder, const std::filesystem::path &resolved, uid_t user)
{
    std::vector<std::filesystem::path> parents;
    for (auto parent = resolved.parent_path(); !parent.empty(); parent = parent.parent_path()) {
        parents.push_back(parent);
        if (parent == parent.root_path())
            break;
    }
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
        struct stat info {};
        if (::lstat(it->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            refuse(folder, "the folder above it, " + it->string() + ",", "cannot be read");
        const std::string what = "the folder above it, " + it->string() + ",";
        if (info.st_uid != user && info.st_uid != 0)
            refuse(folder, what,
                   "belongs to another user (uid " + std::to_string(info.st_uid)
                       + "), who could swap the data folder for one of theirs");
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX))
            refuse(folder, what,
                   "can be written by other users without the sticky bit (mode " + octal(info.st_mode)
                       + "), so they could swap the data folder for one of theirs");
    }
}

} // namespace

DataFolder::DataFolder(const std::filesystem::path &folder)
    : m_path(folder)
{
    std::error_code error;
    const bool made = std::filesystem::create_directories(folder, error);
    if (error)
        throw UnsafeDataFolder("cannot make the data folder " + folder.string() + ": " + error.message());

    // Held from here on: every check and every file goes through this handle.
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        const int why = errno;
        struct stat info {};
        if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            refuse(folder, "it", "is a link (give --data the folder it points to)");
        if (why == ENOTDIR)
            throw UnsafeDataFolder("the data folder " + folder.string() + " is not a folder");
        throw UnsafeDataFolder("cannot open the data folder " + folder.string() + ": " + std::strerror(why));
    }
    try {
        const uid_t user = ::geteuid();
        struct stat info {};
        if (::fstat(m_fd, &info) != 0 || !S_ISDIR(info.st_mode))
            throw UnsafeDataFolder("the data folder " + folder.string() + " is not a folder");
        // A folder made now may have been left open by the umask.
        if (made && info.st_uid == user) {
            ::fchmod(m_fd, 0700);
            ::fstat(m_fd, &info);
        }
        if (const auto why = notPrivate(info, user); !why.empty())
            refuse(folder, "it", why);

        // Where the held folder is now, and the folders above it.
        char target[4096];
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        const ssize_t length = ::readlink(self.c_str(), target, sizeof target - 1);
        if (length <= 0 || target[0] != '/')
            throw UnsafeDataFolder("cannot tell where the data folder " + folder.string() + " is");
        m_resolved = std::string(target, static_cast<std::size_t>(length));
        checkParents(folder, m_resolved, user);
        // That path leads to the held folder: nothing was swapped before the
        // folders above it were found safe, and nothing can be afterwards.
        struct stat there {};
        if (::stat(m_resolved.c_str(), &there) != 0 || there.st_ino != info.st_ino || there.st_dev != info.st_dev)
            refuse(folder, "it", "changed while it was checked");

        checkEntries(folder, m_fd, {}, user);

        // Private, as it holds the keys and every user's data.
        if (::fchmod(m_fd, 0700) != 0)
            throw UnsafeDataFolder("cannot make the data folder " + folder.string() + " private");
    } catch (...) {
        ::close(m_fd);
        throw;
    }
}

DataFolder::~DataFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int DataFolder::openChecked(const std::string &name, int flags) const
{
    const int fd = ::openat(m_fd, name.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ENOENT)
            return -1;
        throw UnsafeDataFolder("cannot open " + name + " in the data folder " + m_path.string() + ": "
                               + std::strerror(errno));
    }
    struct stat info {};
    const uid_t user = ::geteuid();
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != user) {
        ::close(fd);
        refuse(m_path, name + " in it", "is not a file of yours");
    }
    return fd;
}

std::optional<std::string> DataFolder::read(const std::string &name) const
{
    const int fd = openChecked(name, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    Descriptor file(fd);
    struct stat info {};
    ::fstat(fd, &info);
    if (const auto why = notPrivate(info, ::geteuid()); !why.empty())
        refuse(m_path, name + " in it", why);
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw UnsafeDataFolder("cannot read " + name + " in the data folder " + m_path.string());
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > 1024 * 1024)
            throw UnsafeDataFolder(name + " in the data folder " + m_path.string() + " is too large");
    }
    return content;
}

void DataFolder::write(const std::string &name, const std::string &content) const
{
    const int fd = openChecked(name, O_CREAT | O_WRONLY | O_TRUNC);
    if (fd < 0)
        throw UnsafeDataFolder("cannot write " + name + " in the data folder " + m_path.string());
    Descriptor file(fd);
    ::fchmod(fd, 0600);
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw UnsafeDataFolder("cannot write " + name + " in the data folder " + m_path.string());
        written += static_cast<std::size_t>(n);
    }
}

bool DataFolder::makePrivate(const std::string &name) const
{
    const int fd = openChecked(name, O_RDONLY);
    if (fd < 0)
        return false;
    Descriptor file(fd);
    return ::fchmod(fd, 0600) == 0;
}

} // namespace backend
