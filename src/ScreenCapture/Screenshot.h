#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace solvane {

// The captured front window, JPEG encoded.
struct Screenshot
{
    QByteArray jpegData;
    QString mimeType = QStringLiteral("image/jpeg");
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::optional<QString> sourceWindowTitle;
    std::optional<QString> sourceBundleID;
    std::optional<QString> sourceAppName;
    QDateTime timestamp;

    bool operator==(const Screenshot &) const = default;
};

} // namespace solvane
