/*
 * A compositor flag that the test sets directly. setCompositing() only stores it and emits
 * nothing, so readers see the change on their next isCompositing().
 */
#pragma once

#include "Platform/DesktopEffects/CompositorStatus.h"

namespace solvane {

class FakeCompositorStatus final : public CompositorStatus
{
public:
    explicit FakeCompositorStatus(bool compositing) : m_compositing(compositing) {}
    bool isCompositing() const override { return m_compositing; }
    void setCompositing(bool compositing) { m_compositing = compositing; }

private:
    bool m_compositing;
};

} // namespace solvane
