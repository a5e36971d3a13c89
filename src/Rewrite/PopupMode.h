#pragma once

namespace solvane {

// How the pill treats the selected text: `rewrite` works on it and replaces
// it; `reply` writes new text at the cursor (there is no selection).
enum class PopupMode { rewrite, reply };

} // namespace solvane
