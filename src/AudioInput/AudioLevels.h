#pragma once

namespace solvane {

struct AudioLevels
{
    // An input level (0 to 1) at or above this counts as hearing something.
    static constexpr float audibleInputFloor = 0.048f;

    static constexpr bool isAudible(float level) { return level >= audibleInputFloor; }
};

} // namespace solvane
