#pragma once

#include "Settings/UrlOpener.h"

#include <QList>

namespace solvane {

// Keeps every link it is asked to open and answers `result`.
class RecordingUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl &url) override;

    QList<QUrl> opened;
    bool result = true;
};

} // namespace solvane
