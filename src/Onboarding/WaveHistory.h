#pragma once

#include <vector>

namespace solvane {

// The last `capacity` levels as bar values from 0 to 1, oldest first.
struct WaveHistory
{
    std::vector<double> samples;
    int capacity = 1;

    explicit WaveHistory(int capacity);

    void append(double level);
    std::vector<double> barHeights(double min, double max) const;

    bool operator==(const WaveHistory &) const = default;
};

} // namespace solvane
