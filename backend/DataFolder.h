#pragma once

#include <filesystem>
#include <stdexcept>

namespace backend {

// The data folder refused: it, or something in it, is not the user's alone.
class UnsafeDataFolder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes the data folder ready for the keys and every user's data. The folder
// is made when missing. It is used only when it and everything in it belong
// to the user running the backend and nobody else can write to them; then it
// is made private (0700). Anything else throws UnsafeDataFolder naming the
// folder and the reason, and leaves the folder as it was.
void prepareDataFolder(const std::filesystem::path &folder);

} // namespace backend
