/*
 * Records which windows are watched and lets the test declare any window fully obscured or not;
 * setFullyObscured() emits occlusionChanged on every call, even when the state stays the same.
 */
#pragma once

#include "Platform/DesktopEffects/WindowOcclusion.h"

#include <QSet>

namespace solvane {

class FakeWindowOcclusion final : public WindowOcclusion
{
    Q_OBJECT
public:
    using WindowOcclusion::WindowOcclusion;

    void watch(QWindow *window) override { m_watched.insert(window); }
    bool isFullyObscured(const QWindow *window) const override
    {
        // The const_cast only lets a const pointer be looked up in a set of non-const pointers.
        return m_obscured.contains(const_cast<QWindow *>(window));
    }
    bool isWatching(QWindow *window) const { return m_watched.contains(window); }

    void setFullyObscured(QWindow *window, bool obscured)
    {
        if (obscured)
            m_obscured.insert(window);
        else
            m_obscured.remove(window);
        emit occlusionChanged(window);
    }

private:
    QSet<QWindow *> m_watched;
    QSet<QWindow *> m_obscured;
};

} // namespace solvane
