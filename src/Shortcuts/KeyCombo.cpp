/*
 * Converts key combinations to and from their stored JSON form and to a readable label. Decoding
 * keeps a number only when it is a whole integer that fits its field, checked exactly for integers
 * and by range for doubles.
 */
#include "Shortcuts/KeyCombo.h"

#include <QJsonValue>
#include <QStringList>
#include <QVariant>
#include <cmath>
#include <limits>
#include <map>

namespace solvane {

namespace {

// A JSON number that is a whole number within the range of T.
template<typename T>
bool integralValue(const QJsonValue &value, T &out)
{
    if (!value.isDouble())
        return false;
    // Integers are kept exactly when the document holds them as integers.
    const QVariant variant = value.toVariant();
    // For T = uint32_t, a stored -1 or 4294967296 fails here, while 4294967295 passes.
    if (variant.typeId() == QMetaType::LongLong) {
        const qint64 i = variant.toLongLong();
        if constexpr (std::is_signed_v<T>) {
            if (i < qint64(std::numeric_limits<T>::min()) || i > qint64(std::numeric_limits<T>::max()))
                return false;
        } else {
            if (i < 0 || quint64(i) > quint64(std::numeric_limits<T>::max()))
                return false;
        }
        out = T(i);
        return true;
    }
    // A number held as a double still passes when whole: 3.0 gives 3, while 3.5, infinity and NaN
    // fail.
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d)
        return false;
    // The upper bound is 2^digits: the largest int64 is not exactly a double
    // and rounds up to 2^63, which would overflow the conversion.
    if (d < double(std::numeric_limits<T>::min()) || d >= std::ldexp(1.0, std::numeric_limits<T>::digits))
        return false;
    // Within the bounds the conversion is exact; for uint32_t, 4294967295.0 passes and
    // 4294967296.0 fails the upper bound.
    out = T(d);
    return true;
}

} // namespace

QString KeyCombo::keyName(int64_t keyCode)
{
    static const std::map<int64_t, char> letters = {
        {0, 'A'},  {1, 'S'},  {2, 'D'},  {3, 'F'},  {4, 'H'},  {5, 'G'},  {6, 'Z'},  {7, 'X'},  {8, 'C'},
        {9, 'V'},  {11, 'B'}, {12, 'Q'}, {13, 'W'}, {14, 'E'}, {15, 'R'}, {16, 'Y'}, {17, 'T'}, {31, 'O'},
        {32, 'U'}, {34, 'I'}, {35, 'P'}, {37, 'L'}, {38, 'J'}, {40, 'K'}, {45, 'N'}, {46, 'M'},
    };
    // Unlisted codes, negative ones included, fall through to the numeric form: 99 gives "#99", -5
    // gives "#-5".
    const auto it = letters.find(keyCode);
    if (it != letters.end())
        return QString(QChar::fromLatin1(it->second));
    return QStringLiteral("#") + QString::number(keyCode);
}

QString KeyCombo::displayString() const
{
    // Modifier names come in a fixed order whatever the bits; with no modifiers only the key name
    // remains, "A" for code 0. The popupPrompt default, code 40 with command, option and control,
    // gives "Ctrl+Alt+Super+K".
    QStringList parts;
    if (modifiers.contains(Modifiers::control))
        parts << QStringLiteral("Ctrl");
    if (modifiers.contains(Modifiers::option))
        parts << QStringLiteral("Alt");
    if (modifiers.contains(Modifiers::shift))
        parts << QStringLiteral("Shift");
    if (modifiers.contains(Modifiers::command))
        parts << QStringLiteral("Super");
    parts << keyName(keyCode);
    return parts.join(QLatin1Char('+'));
}

QJsonObject KeyCombo::toJson() const
{
    // Both numbers are written as integers and modifiers keep every raw bit, so fromJson reads the
    // same combination back.
    return QJsonObject{{QStringLiteral("keyCode"), qint64(keyCode)}, {QStringLiteral("modifiers"), qint64(modifiers.rawValue)}};
}

Result<KeyCombo, QString> KeyCombo::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return QStringLiteral("key combination is not an object");
    const QJsonObject object = json.toObject();
    // Presence of both keys is checked before either type, so an object lacking both reports the
    // missing keyCode.
    if (!object.contains(QStringLiteral("keyCode")))
        return QStringLiteral("missing keyCode");
    if (!object.contains(QStringLiteral("modifiers")))
        return QStringLiteral("missing modifiers");
    KeyCombo combo;
    if (!integralValue(object.value(QStringLiteral("keyCode")), combo.keyCode))
        return QStringLiteral("keyCode is not an integer");
    uint32_t raw = 0;
    if (!integralValue(object.value(QStringLiteral("modifiers")), raw))
        return QStringLiteral("modifiers is not an unsigned 32-bit integer");
    // Bits beyond the four named modifiers are kept as they are.
    combo.modifiers = Modifiers(raw);
    return combo;
}

} // namespace solvane
