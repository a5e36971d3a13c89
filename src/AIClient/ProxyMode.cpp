/*
 * Maps each ProxyMode to the string sent as the "mode" field and back.
 */
#include "AIClient/ProxyMode.h"

namespace solvane::ProxyModes {

QString rawValue(ProxyMode mode)
{
    switch (mode) {
    case ProxyMode::quickRewrite: return QStringLiteral("quick_rewrite");
    case ProxyMode::askText: return QStringLiteral("ask_text");
    case ProxyMode::askVoice: return QStringLiteral("ask_voice");
    }
    return {};
}

std::optional<ProxyMode> fromRawValue(const QString &raw)
{
    // A linear search over allCases with exact, case-sensitive comparison; a string matching no
    // raw value gives nothing.
    for (ProxyMode mode : allCases) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace solvane::ProxyModes
