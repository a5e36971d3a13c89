#pragma once

namespace solvane {

// Where the pill's dictation stands.
enum class DictationPhase { idle, starting, recording, stopping };

} // namespace solvane
