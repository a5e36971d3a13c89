#pragma once

#include <QString>
#include <array>
#include <optional>

namespace solvane {

// The kind of request the AI proxy answers; its raw value is the "mode" field.
enum class ProxyMode { quickRewrite, askText, askVoice };

namespace ProxyModes {
inline constexpr std::array<ProxyMode, 3> allCases{ProxyMode::quickRewrite, ProxyMode::askText, ProxyMode::askVoice};
QString rawValue(ProxyMode mode);
std::optional<ProxyMode> fromRawValue(const QString &raw);
} // namespace ProxyModes

} // namespace solvane
