/*
 * Converts between the AI proxy's JSON and the client's values. encode writes the request body,
 * leaving out absent fields. decodeSSEDelta and decodeError parse through parseObject and read
 * text with readOptionalText, where one wrongly typed field makes the whole record undecodable.
 */
#include "AIClient/AIProxyEncoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace solvane {

namespace {

// Gives nothing for malformed JSON and for valid JSON whose top level is not an object, such as an
// array.
std::optional<QJsonObject> parseObject(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// An optional text field: absent and null give nothing; any other type makes
// the whole record undecodable.
bool readOptionalText(const QJsonObject &object, const QString &key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

QByteArray AIProxyEncoding::encode(const RequestBody &body)
{
    QJsonObject object;
    object.insert(QStringLiteral("mode"), body.mode);
    object.insert(QStringLiteral("intent"), body.intent);
    // Absent optionals are skipped rather than written as null; a present but empty string is
    // still written.
    auto put = [&object](const char *key, const std::optional<QString> &value) {
        if (value)
            object.insert(QLatin1String(key), *value);
    };
    put("selection", body.selection);
    put("screenshot", body.screenshot);
    put("screenshot_app", body.screenshot_app);
    put("screenshot_title", body.screenshot_title);
    put("target_person_id", body.target_person_id);
    // QJsonObject keeps its keys sorted. A "/" can only occur inside strings,
    // so escaping it on the finished text is exact.
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Applied to the serialized bytes, so an intent "a/b" is sent as "a\/b".
    json.replace("/", "\\/");
    return json;
}

std::optional<QString> AIProxyEncoding::decodeSSEDelta(const QString &payload)
{
    const auto object = parseObject(payload);
    if (!object)
        return std::nullopt;
    const QJsonValue choicesValue = object->value(QStringLiteral("choices"));
    if (!choicesValue.isArray())
        return std::nullopt;
    const QJsonArray choices = choicesValue.toArray();
    // Only the first choice's content is returned, but every later choice is still type-checked
    // and can fail the whole payload.
    std::optional<QString> first;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        // Every choice must decode, as a whole record would.
        const QJsonValue choice = choices.at(i);
        if (!choice.isObject())
            return std::nullopt;
        const QJsonValue delta = choice.toObject().value(QStringLiteral("delta"));
        if (!delta.isObject())
            return std::nullopt;
        std::optional<QString> content;
        std::optional<QString> role;
        // role is read only to check its type; its value is thrown away.
        if (!readOptionalText(delta.toObject(), QStringLiteral("content"), content)
            || !readOptionalText(delta.toObject(), QStringLiteral("role"), role))
            return std::nullopt;
        // An empty choices array leaves first unset, which gives nothing, the same as a delta
        // without content.
        if (i == 0)
            first = content;
    }
    return first;
}

std::optional<QString> AIProxyEncoding::decodeError(const QString &body)
{
    const auto object = parseObject(body);
    if (!object)
        return std::nullopt;
    std::optional<QString> code;
    // A non-string "error" such as a number gives nothing, as an absent one does; {"error":"x"}
    // gives "x".
    if (!readOptionalText(*object, QStringLiteral("error"), code))
        return std::nullopt;
    return code;
}

} // namespace solvane
