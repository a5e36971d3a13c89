#pragma once

#include "Platform/Pasteboard/PasteboardContent.h"

#include <QString>

namespace solvane {

// What the application puts on a clipboard when it hands text to the user
// (a reply to paste, a reply to copy, a reply held for later). Every such
// write goes through here so that text holding a secret or a card number is
// always marked: clipboard managers leave marked entries out of their history.
class ClipboardText
{
public:
    // The text in every usual text type, with the secret mark when
    // `criticalValues` finds anything in it.
    static PasteboardContent content(const QString &text);

    // The type that marks an entry as secret, and its value.
    static QString secretHintType() { return QStringLiteral("x-kde-passwordManagerHint"); }
    static QByteArray secretHintValue() { return QByteArrayLiteral("secret"); }
};

} // namespace solvane
