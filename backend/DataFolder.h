#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace backend {

// The data folder refused: it, something in it, or a folder above it is not
// the user's alone.
class UnsafeDataFolder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The data folder, held open from the moment it is checked: what is checked
// is what is used, whatever happens to its path meanwhile.
//
// The folder is made when missing. It is used only when it and everything in
// it belong to the user running the backend and nobody else can write to
// them, and when no other user can swap it for a folder of their own: every
// folder above it belongs to the user or to root, and one that others may
// write keeps them to their own entries (the sticky bit, as /tmp does). It is
// then made private (0700). Anything else throws UnsafeDataFolder naming the
// folder and the reason, and leaves the folder as it was.
class DataFolder {
public:
    explicit DataFolder(const std::filesystem::path &folder);
    ~DataFolder();
    DataFolder(const DataFolder &) = delete;
    DataFolder &operator=(const DataFolder &) = delete;

    // The path it was given by, for messages.
    const std::filesystem::path &path() const { return m_path; }
    // Where the folder is, without links, each folder above it checked: for
    // what can only be opened by name (the database).
    const std::filesystem::path &resolved() const { return m_resolved; }

    // The content of a file in it; nothing when there is none. A file that is
    // not the user's alone throws UnsafeDataFolder.
    std::optional<std::string> read(const std::string &name) const;
    // Makes or replaces a file in it, private (0600).
    void write(const std::string &name, const std::string &content) const;
    // Makes a file in it private (0600) again; false when it is not there.
    bool makePrivate(const std::string &name) const;

private:
    // Opens a file in it and checks it is the user's alone; -1 when missing.
    int openChecked(const std::string &name, int flags) const;

    std::filesystem::path m_path;
    std::filesystem::path m_resolved;
    int m_fd = -1;
};

} // namespace backend
