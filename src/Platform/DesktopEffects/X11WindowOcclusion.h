#pragma once

#include "Platform/DesktopEffects/WindowOcclusion.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QPointer>

namespace solvane {

// Follows VisibilityNotify events of our own top-level X windows: the event
// mask Qt chose is kept and the visibility-change bit added to it. Under a
// compositing manager X reports every mapped window as unobscured, so there
// a covered window keeps counting as visible. Elsewhere than X11 nothing is
// ever reported covered.
class X11WindowOcclusion final : public WindowOcclusion, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit X11WindowOcclusion(QObject *parent = nullptr);
    ~X11WindowOcclusion() override;

    void watch(QWindow *window) override;
    bool isFullyObscured(const QWindow *window) const override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    bool m_filtering = false;
    QHash<quintptr, QPointer<QWindow>> m_windows;
    QHash<quintptr, bool> m_obscured;
};

} // namespace solvane
