#pragma once

#include <QObject>

namespace solvane {

// The user's wish for less motion on screen. X11 has no such switch of its
// own; the desktop's "enable animations" setting stands in for it.
class MotionPreference : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool reduceMotion() const = 0;

signals:
    void reduceMotionChanged(bool reduceMotion);
};

} // namespace solvane
