/*
 * Keeps the last capacity levels as bars from 0 to 1; each append drops the oldest.
 */
#include "Onboarding/WaveHistory.h"

#include <algorithm>
#include <cmath>

namespace solvane {

WaveHistory::WaveHistory(int requested)
    : samples(size_t(std::max(requested, 1)), 0.0)
    , capacity(std::max(requested, 1))
{
}

void WaveHistory::append(double level)
{
    samples.erase(samples.begin());
    // Quiet input stays flat; the power lifts soft speech into view.
    const double bar = !(level > 0.01) ? 0.0 : std::min(std::pow(std::min(level, 1.0), 0.55), 1.0);
    samples.push_back(bar);
}

std::vector<double> WaveHistory::barHeights(double min, double max) const
{
    std::vector<double> heights;
    heights.reserve(samples.size());
    for (double sample : samples)
        heights.push_back(std::clamp(min + (max - min) * sample, min, max));
    return heights;
}

} // namespace solvane
