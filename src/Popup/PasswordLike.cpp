#include "Popup/PasswordLike.h"

#include <QFile>
#include <QtConcurrent/QtConcurrent>
#include <QList>
#include <QSet>
#include <QStringView>

namespace solvane {

namespace {

// The system's word list, read once (about 100 000 words, a few tens of
// milliseconds); empty when there is none.
const QSet<QString> &dictionary()
{
    static const QSet<QString> words = [] {
        QSet<QString> read;
        QFile file(QString::fromLatin1(dictionaryPath));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return read;
        read.reserve(120000);
        while (!file.atEnd()) {
            const QString word = QString::fromUtf8(file.readLine()).trimmed();
            if (!word.isEmpty())
                read.insert(word);
        }
        return read;
    }();
    return words;
}

// A sign an ask may end with.
bool endsAnAsk(QChar c)
{
    return QStringLiteral(".,!?;:\u2026'\u2019\"").contains(c);
}

// A word of the list, as written there or with its first letter a capital,
// with up to three signs after it.
bool isListedWord(const QString &word)
{
    QString core = word;
    for (int signs = 0; signs < 3 && !core.isEmpty() && endsAnAsk(core.back()); ++signs)
        core.chop(1);
    if (core.isEmpty() || (!core.back().isLetter() && !core.back().isMark()))
        return false;
    core.replace(QChar(0x2019), QLatin1Char('\''));
    const QSet<QString> &words = dictionary();
    if (words.contains(core))
        return true;
    // "Summarize": the list's "summarize" at the start of a sentence.
    const QString rest = core.mid(1);
    return core.at(0).isUpper() && rest == rest.toLower() && words.contains(core.at(0).toLower() + rest);
}

} // namespace

void preloadPasswordWords()
{
    // The list is read once, under the static's own lock: a request judged
    // while this runs waits for it rather than reading it twice.
    (void)QtConcurrent::run([] { (void)dictionary(); });
}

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
    int upper = 0, letters = 0;
    bool firstUpper = false, first = true, shaped = false;
    for (const auto c : characters) {
        if (QChar::isDigit(c))
            return true;
        if (QChar::isLetter(c)) {
            ++letters;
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
        shaped = true;
    }
    // A capital anywhere but the first letter, all capitals included; mixed
    // capitals ("iPhone", "CorrectHorse") whatever the list says.
    const bool allCapitals = upper == letters;
    if (!allCapitals && (upper > 1 || (upper == 1 && !firstUpper)))
        return true;
    shaped = shaped || upper > 1;
    return shaped && !isListedWord(word);
}

} // namespace solvane
