#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace solvane {

// What a selection owner offers: one payload per type, in the owner's order.
// Types are the selection's target names ("UTF8_STRING", "text/plain",
// "image/png", "text/uri-list"...); the meta targets (TARGETS, MULTIPLE,
// TIMESTAMP, SAVE_TARGETS...) are never part of it.
struct PasteboardContent
{
    QList<std::pair<QString, QByteArray>> payloads;

    bool isEmpty() const { return payloads.isEmpty(); }
    QStringList types() const;
    const QByteArray *data(const QString &type) const;
    void set(const QString &type, const QByteArray &data);

    // The types under which plain text is offered, best first.
    static QStringList textTypes();
    // The types that carry a list of files.
    static QStringList fileUrlTypes();
    // Targets that describe the selection rather than hold its data.
    static bool isMetaTarget(const QString &type);

    // Plain text offered as every usual text type.
    static PasteboardContent fromText(const QString &text);
    // The plain text under the best text type it has; none without one.
    std::optional<QString> text() const;
    // `data` offered as the text type `type`, as text. Some owners (GTK 4,
    // seen with long texts) end it with the terminator of a C string, which
    // is no part of it: pasted back into a field it would leave a NUL there.
    static QString decodeText(const QString &type, QByteArray data);

    bool operator==(const PasteboardContent &) const = default;
};

} // namespace solvane
