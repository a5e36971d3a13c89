/*
 * A motion preference that the test sets. setReduceMotion() emits reduceMotionChanged only when
 * the value changes, so setting the current value again sends nothing.
 */
#pragma once

#include "Platform/DesktopEffects/MotionPreference.h"

namespace solvane {

class FakeMotionPreference final : public MotionPreference
{
    Q_OBJECT
public:
    explicit FakeMotionPreference(bool reduce = false, QObject *parent = nullptr)
        : MotionPreference(parent), m_reduce(reduce)
    {
    }
    bool reduceMotion() const override { return m_reduce; }
    void setReduceMotion(bool reduce)
    {
        if (reduce == m_reduce)
            return;
        m_reduce = reduce;
        emit reduceMotionChanged(reduce);
    }

private:
    bool m_reduce;
};

} // namespace solvane
