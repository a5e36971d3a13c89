/*
 * Checks content built from clipboard text. It must carry the same leading types as plain text
 * plus the UTF-8 bytes. A password-manager hint of "secret" is added only when the text holds a
 * card number, a key, or a stated password or PIN.
 */
#include "Masking/ClipboardText.h"

#include <gtest/gtest.h>

using namespace solvane;

TEST(ClipboardTextTest, TextWithASecretOrACardIsMarkedSecret)
{
    struct Case
    {
        const char *text;
        bool secret;
    };
    const Case cases[] = {
        {"Your card 4111 1111 1111 1111 is on file.", true},
        {"key sk-abcdefghijklmnopqrstuvwx", true},
        {"password: hunter2", true},
        {"the wifi password is Hunter2-secret-99", true},
        {"my PIN is 4711", true},
        {"Mail ann@example.com or call +1 415 555 0132.", false},
        {"the password is wrong", false},
        {"", false},
    };
    for (const Case &c : cases) {
        const PasteboardContent content = ClipboardText::content(QString::fromUtf8(c.text));
        // The first five types must equal those of an empty text's content, so the hint only adds
        // a type.
        EXPECT_EQ(content.types().mid(0, 5), PasteboardContent::fromText(QString()).types()) << c.text;
        EXPECT_EQ(*content.data(QStringLiteral("UTF8_STRING")), QByteArray(c.text)) << c.text;
        const QByteArray *hint = content.data(QStringLiteral("x-kde-passwordManagerHint"));
        // The text "the password is wrong", plain contact details and the empty string must all
        // lack the hint.
        EXPECT_EQ(hint != nullptr, c.secret) << c.text;
        if (hint) {
            EXPECT_EQ(*hint, "secret") << c.text;
        }
    }
}
