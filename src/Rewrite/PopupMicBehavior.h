#pragma once

namespace solvane {

// How the pill's microphone starts when it is presented: `off` (dictation on
// demand), `autoRecord` (records at once and submits a finished dictation by
// itself), `pushToTalk` (records at once, stops when the key is released).
enum class PopupMicBehavior { off, autoRecord, pushToTalk };

} // namespace solvane
