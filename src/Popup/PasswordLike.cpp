#include "Popup/PasswordLike.h"

#include <QList>
#include <QStringView>

namespace solvane {

bool looksLikePassword(const QString &request)
{
    const QString word = request.trimmed();
    if (word.isEmpty())
        return false;
    const auto characters = QStringView(word).toUcs4();
    for (const auto c : characters) {
        if (QChar::isSpace(c))
            return false;
    }
    int upper = 0;
    bool firstUpper = false, first = true;
    for (const auto c : characters) {
        if (QChar::isDigit(c))
            return true;
        if (QChar::isLetter(c)) {
            if (QChar::isUpper(c)) {
                ++upper;
                firstUpper = firstUpper || first;
            }
            first = false;
            continue;
        }
        // Accents written as marks of their own belong to their letter.
        if (QChar::category(c) == QChar::Mark_NonSpacing || QChar::category(c) == QChar::Mark_SpacingCombining
            || QChar::category(c) == QChar::Mark_Enclosing)
            continue;
        return true;
    }
    // A capital anywhere but the first letter, all capitals included.
    return upper > 1 || (upper == 1 && !firstUpper);
}

} // namespace solvane
