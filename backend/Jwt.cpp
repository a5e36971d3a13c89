/*
 * Issues and checks HS256 tokens. sign base64url-encodes a fixed header and the claims' JSON,
 * joins them with a dot and appends the encoded HMAC-SHA256 of that text under the key. verify
 * splits a token at its two dots and decodes each part. It bounds JSON nesting before any parse,
 * then checks the header's alg, the signature, and an integer "exp" later than `now`, in that
 * order. It returns the claims only when every check passes, and otherwise returns the first
 * failure met.
 */
#include "Jwt.h"

#include "Crypto.h"
#include "HttpReply.h"

namespace backend {

namespace {
// Far below reply::kMaxJsonDepth, so a header or payload nested more than 8 deep is Malformed
// before it is parsed.
constexpr int kMaxDepth = 8;
}

std::string Jwt::sign(const nlohmann::json &claims, const std::string &key)
{
    const std::string header = crypto::base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
    const std::string payload = crypto::base64UrlEncode(claims.dump());
    const std::string signingInput = header + "." + payload;
    return signingInput + "." + crypto::base64UrlEncode(crypto::hmacSha256(key, signingInput));
}

Jwt::Verified Jwt::verify(const std::string &token, const std::string &key, std::int64_t now)
{
    // Exactly two dots are required: "a.b.c" passes, while "a.b" or "a.b.c.d" is Malformed. Empty
    // parts still pass this step and go on to decoding.
    const auto first = token.find('.');
    const auto second = first == std::string::npos ? std::string::npos : token.find('.', first + 1);
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos)
        return {Failure::Malformed, {}};
    const auto header = crypto::base64UrlDecode(std::string_view(token).substr(0, first));
    const auto payload = crypto::base64UrlDecode(std::string_view(token).substr(first + 1, second - first - 1));
    const auto signature = crypto::base64UrlDecode(std::string_view(token).substr(second + 1));
    if (!header || !payload || !signature)
        return {Failure::Malformed, {}};
    // Tokens arrive from clients: nesting that deep is never a real token.
    if (!reply::nestingWithin(*header, kMaxDepth) || !reply::nestingWithin(*payload, kMaxDepth))
        return {Failure::Malformed, {}};
    const auto headerJson = nlohmann::json::parse(*header, nullptr, false);
    if (!headerJson.is_object() || headerJson.value("alg", std::string()) != "HS256")
        return {Failure::Malformed, {}};
    // The MAC is taken over the token's own text up to the second dot, not over re-encoded JSON,
    // so it matches the bytes sign produced.
    const std::string expected = crypto::hmacSha256(key, std::string_view(token).substr(0, second));
    if (!crypto::constantTimeEquals(expected, *signature))
        return {Failure::BadSignature, {}};
    // The claims are parsed only after the signature matches.
    auto claims = nlohmann::json::parse(*payload, nullptr, false);
    if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer())
        return {Failure::Malformed, {}};
    // An "exp" equal to `now` already counts as expired, e.g. exp 1000 with now 1000.
    if (claims["exp"].get<std::int64_t>() <= now)
        return {Failure::Expired, {}};
    return {Failure::None, std::move(claims)};
}

} // namespace backend
