#pragma once

#include <QObject>

class QWindow;

namespace solvane {

// Tells whether a top-level window is entirely covered by other windows, so
// views can stop work nobody sees. Qt reports minimised and hidden windows
// itself; this adds the covered case.
class WindowOcclusion : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts following `window`; harmless to call again.
    virtual void watch(QWindow *window) = 0;
    virtual bool isFullyObscured(const QWindow *window) const = 0;

signals:
    void occlusionChanged(QWindow *window);
};

} // namespace solvane
