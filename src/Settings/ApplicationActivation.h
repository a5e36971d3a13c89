#pragma once

#include <QObject>

namespace solvane {

// Tells when the application becomes the active one. This base never fires
// by itself: tests emit `becameActive()`, and the composition root uses
// `GuiApplicationActivation`. Main thread.
class ApplicationActivation : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void becameActive();
};

} // namespace solvane
