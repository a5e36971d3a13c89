/*
 * Builds clipboard content from text, adding the secret hint when criticalValues finds a secret or
 * a valid card number.
 */
#include "Masking/ClipboardText.h"

#include "Masking/CriticalValues.h"

namespace solvane {

PasteboardContent ClipboardText::content(const QString &text)
{
    PasteboardContent content = PasteboardContent::fromText(text);
    if (!criticalValues(text).isEmpty())
        content.set(secretHintType(), secretHintValue());
    return content;
}

} // namespace solvane
