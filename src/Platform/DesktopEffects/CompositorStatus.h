#pragma once

namespace solvane {

// Whether a compositing manager runs, so windows can be translucent: rounded
// corners and drawn shadows need one, square opaque windows do not.
class CompositorStatus
{
public:
    virtual ~CompositorStatus() = default;
    virtual bool isCompositing() const = 0;

    // The desktop's own status, for the application's windows.
    static const CompositorStatus &system();
};

} // namespace solvane
