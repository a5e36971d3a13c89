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
    qint64 pixelWidth = 0; // read back from the JPEG data
    qint64 pixelHeight = 0;
    std::optional<QString> sourceWindowTitle;
    std::optional<QString> sourceBundleID;
    std::optional<QString> sourceAppName;
    QDateTime timestamp;

    bool operator==(const Screenshot &) const = default;
};

} // namespace solvane
