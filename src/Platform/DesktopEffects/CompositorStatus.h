#pragma once

namespace solvane {

// Whether a compositing manager runs, so windows can be translucent: rounded
// corners and drawn shadows need one, square opaque windows do not.
class CompositorStatus
{
public:
    virtual ~CompositorStatus() = default;
    virtual bool isCompositing() const = 0;
};

} // namespace solvane
