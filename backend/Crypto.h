#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small wrappers over OpenSSL for the tokens, hashes and keys the server needs.
namespace backend::crypto {

std::string randomBytes(std::size_t count);
// Random text from [A-Za-z0-9] of the given length.
std::string randomAlnum(std::size_t length);
// Random decimal digits of the given length (one-time codes).
std::string randomDigits(std::size_t length);
// Random version-4 UUID in lower-case text form.
std::string uuid();

std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text);
// Standard alphabet with padding; rejects anything else (line breaks included).
std::optional<std::string> base64Decode(std::string_view text);
std::string hex(std::string_view bytes);

std::string sha256(std::string_view bytes);
std::string hmacSha256(std::string_view key, std::string_view message);
bool constantTimeEquals(std::string_view a, std::string_view b);

// Salted PBKDF2-HMAC-SHA256 in a self-describing text form.
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view password, std::string_view stored);

} // namespace backend::crypto
