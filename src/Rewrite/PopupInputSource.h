#pragma once

namespace solvane {

// How the user gave the request.
enum class PopupInputSource { typed, spoken };

} // namespace solvane
