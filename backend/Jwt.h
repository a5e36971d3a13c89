#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace backend {

// HS256 JSON web tokens: the access tokens the server hands out.
class Jwt {
public:
    enum class Failure { None, Malformed, BadSignature, Expired };

    struct Verified {
        Failure failure = Failure::None;
        nlohmann::json claims;
    };

    static std::string sign(const nlohmann::json &claims, const std::string &key);
    // Checks the header, the signature and "exp" against `now` (unix seconds).
    static Verified verify(const std::string &token, const std::string &key, std::int64_t now);
};

} // namespace backend
