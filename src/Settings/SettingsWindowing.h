#pragma once

namespace solvane {

// The settings window as the application shell drives it. Main thread.
class SettingsWindowing
{
public:
    virtual ~SettingsWindowing() = default;
    // Builds the window when there is none, else brings it to the front.
    virtual void show() = 0;
    // Forgets the window; the next show() builds a new one.
    virtual void tearDown() = 0;
};

} // namespace solvane
