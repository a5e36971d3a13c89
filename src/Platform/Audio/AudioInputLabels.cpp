/*
 * Builds display labels in device order, numbering duplicates so no two labels are equal.
 */
#include "Platform/Audio/AudioInputLabels.h"

#include <QRegularExpression>
#include <QSet>

namespace solvane {

const QString &AudioInputLabels::defaultLabel()
{
    static const QString label = QStringLiteral("Default microphone");
    return label;
}

QStringList AudioInputLabels::labels(const std::vector<AudioInputDevice> &devices)
{
    QStringList labels;
    // Seeded with the default entry's label, so a device with that name becomes "Default
    // microphone (2)".
    QSet<QString> used{defaultLabel()};
    static const QRegularExpression numbered(QStringLiteral("^(.*) \\((\\d+)\\)$"));
    for (const AudioInputDevice &device : devices) {
        QString label = device.name;
        if (used.contains(label)) {
            QString base = device.name;
            int number = 1;
            // A taken name already ending in " (n)" counts on from n: "Desk Mic (2)" gives base
            // "Desk Mic" and starts at 2.
            if (const auto match = numbered.match(device.name); match.hasMatch()) {
                base = match.captured(1);
                number = match.captured(2).toInt();
            }
            // The number goes up until the label is unused, which covers devices whose names
            // already use a later number.
            do
                label = QStringLiteral("%1 (%2)").arg(base, QString::number(++number));
            while (used.contains(label));
        }
        used.insert(label);
        labels.append(label);
    }
    return labels;
}

} // namespace solvane
