#pragma once

#include "Platform/DesktopEffects/FloatingWindowHints.h"

#include <QHash>
#include <QSet>

namespace solvane {

// Records what a floating panel asked of the window manager.
class FakeFloatingWindowHints final : public FloatingWindowHints
{
public:
    void keepOnEveryDesktop(QWindow *window) override;
    void setInputPassThrough(QWindow *window, bool passThrough) override;
    void setBlurBehind(QWindow *window, const QRegion &region) override;

    bool isOnEveryDesktop(QWindow *window) const { return m_everyDesktop.contains(window); }
    bool passesInputThrough(QWindow *window) const { return m_passThrough.value(window, false); }
    QRegion blurRegion(QWindow *window) const { return m_blur.value(window); }

private:
    QSet<QWindow *> m_everyDesktop;
    QHash<QWindow *, bool> m_passThrough;
    QHash<QWindow *, QRegion> m_blur;
};

} // namespace solvane
