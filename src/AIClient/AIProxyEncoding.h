#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace solvane {

// What travels between the AI client and the AI proxy: the request body, the
// events of a streamed reply and the error bodies. No instances.
class AIProxyEncoding
{
public:
    AIProxyEncoding() = delete;

    struct RequestBody
    {
        QString mode;
        QString intent;
        std::optional<QString> selection;
        std::optional<QString> screenshot; // base64 of the JPEG bytes
        std::optional<QString> screenshot_app;
        std::optional<QString> screenshot_title;
        std::optional<QString> target_person_id;
    };

    // Compact JSON with sorted keys; absent fields are left out (never null)
    // and every "/" is written as "\/".
    static QByteArray encode(const RequestBody &body);

    // "choices"[0]."delta"."content" of a stream chunk; nothing when the
    // payload is not a chunk, its "choices" is empty, or the delta has no
    // content.
    static std::optional<QString> decodeSSEDelta(const QString &payload);

    // The "error" code text of an error body; nothing when the text is not
    // such JSON or "error" is absent or null.
    static std::optional<QString> decodeError(const QString &body);
};

} // namespace solvane
