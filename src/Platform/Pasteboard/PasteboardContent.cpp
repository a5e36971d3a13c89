/*
 * Keeps a selection's payloads as an ordered list of type and data pairs, found by linear search.
 * set replaces a type's data in place, so each type appears once and keeps its first position.
 * text() reads back through the preference order of textTypes, and fromText fills every one of
 * those types from one string.
 */
#include "Platform/Pasteboard/PasteboardContent.h"

namespace solvane {

QStringList PasteboardContent::types() const
{
    QStringList result;
    for (const auto &[type, data] : payloads)
        result << type;
    return result;
}

// The pointer aims into payloads and holds only until the list next changes.
const QByteArray *PasteboardContent::data(const QString &type) const
{
    for (const auto &payload : payloads) {
        if (payload.first == type)
            return &payload.second;
    }
    return nullptr;
}

void PasteboardContent::set(const QString &type, const QByteArray &data)
{
    for (auto &payload : payloads) {
        if (payload.first == type) {
            payload.second = data;
            return;
        }
    }
    // A new type goes last, so types() keeps the order the types were first set in.
    payloads.append({type, data});
}

QStringList PasteboardContent::textTypes()
{
    return {QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
            QStringLiteral("STRING"), QStringLiteral("TEXT")};
}

std::optional<QString> PasteboardContent::text() const
{
    // The first type present in this order wins, even with empty data: with both "STRING" and
    // "text/plain", text/plain is decoded.
    for (const QString &type : textTypes()) {
        if (const QByteArray *found = data(type))
            return decodeText(type, *found);
    }
    return std::nullopt;
}

QString PasteboardContent::decodeText(const QString &type, QByteArray data)
{
    // Strips every trailing NUL: "abc\0\0" becomes "abc", and all-NUL data becomes empty.
    while (data.endsWith('\0'))
        data.chop(1);
    // Only "STRING" is Latin-1; every other text type, TEXT included, is UTF-8.
    return type == QLatin1String("STRING") ? QString::fromLatin1(data) : QString::fromUtf8(data);
}

QStringList PasteboardContent::fileUrlTypes()
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files")};
}

bool PasteboardContent::isMetaTarget(const QString &type)
{
    static const QStringList meta{QStringLiteral("TARGETS"),   QStringLiteral("MULTIPLE"),
                                  QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS"),
                                  QStringLiteral("DELETE"),    QStringLiteral("INSERT_SELECTION"),
                                  QStringLiteral("INSERT_PROPERTY")};
    return meta.contains(type);
}

PasteboardContent PasteboardContent::fromText(const QString &text)
{
    PasteboardContent content;
    const QByteArray utf8 = text.toUtf8();
    content.set(QStringLiteral("UTF8_STRING"), utf8);
    content.set(QStringLiteral("text/plain;charset=utf-8"), utf8);
    content.set(QStringLiteral("text/plain"), utf8);
    // Characters outside Latin-1 are not kept here, so STRING can differ from the UTF-8 types.
    content.set(QStringLiteral("STRING"), text.toLatin1());
    content.set(QStringLiteral("TEXT"), utf8);
    return content;
}

} // namespace solvane
