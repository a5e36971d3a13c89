/*
 * Wraps OpenSSL for random bytes and random text, UUIDs, base64, base64url and hex encoding,
 * SHA-256, HMAC-SHA256 and password hashing. randomAlnum, randomDigits and uuid all draw from
 * randomBytes, which throws when OpenSSL cannot supply bytes; the two text functions go through
 * randomFrom's rejection sampling. hashPassword produces
 * "pbkdf2-sha256$<iterations>$<salt>$<hash>" with base64url parts. verifyPassword splits that
 * form, derives again with the stored salt and count, and compares in constant time, so hashes
 * made with another count still verify.
 */
#include "Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace backend::crypto {

namespace {

// Only new hashes use this count; verifyPassword reads the count from the stored text.
constexpr int kPbkdf2Iterations = 120000;
constexpr std::size_t kSaltBytes = 16;
// Size of a SHA-256 output; pbkdf2 always returns this many bytes.
constexpr std::size_t kHashBytes = 32;

std::string pbkdf2(std::string_view password, std::string_view salt, int iterations)
{
    std::string out(kHashBytes, '\0');
    // Throws on failure, so a zero-filled buffer is never returned as a hash.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

// Picks uniformly from `alphabet` by rejecting bytes past the last full multiple.
std::string randomFrom(std::string_view alphabet, std::size_t length)
{
    std::string out;
    out.reserve(length);
    // The largest multiple of the alphabet size not above 256: for 62 characters 256 % 62 = 8, so
    // limit is 248 and bytes 0..247 hit each character exactly 4 times; for digits the limit is
    // 250.
    const unsigned limit = 256 - (256 % alphabet.size());
    while (out.size() < length) {
        // Each round draws twice the length; if too many bytes are rejected, the outer loop draws
        // again. A length of 0 returns an empty string without drawing.
        for (unsigned char byte : randomBytes(length * 2)) {
            if (byte >= limit)
                continue;
            out.push_back(alphabet[byte % alphabet.size()]);
            if (out.size() == length)
                break;
        }
    }
    return out;
}

} // namespace

std::string randomBytes(std::size_t count)
{
    std::string out(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random bytes");
    return out;
}

std::string randomAlnum(std::size_t length)
{
    return randomFrom("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", length);
}

std::string randomDigits(std::size_t length)
{
    return randomFrom("0123456789", length);
}

std::string uuid()
{
    std::string bytes = randomBytes(16);
    // Sets the version nibble to 4 and the top two bits of byte 8 to the variant bits 10.
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    const std::string h = hex(bytes);
    // 16 bytes give 32 hex digits, split 8-4-4-4-12.
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-"
        + h.substr(20, 12);
}

std::string base64UrlEncode(std::string_view bytes)
{
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8)
            | static_cast<unsigned char>(bytes[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // Leftover bytes are encoded without padding: one byte gives two characters, two bytes give
    // three.
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
    }
    return out;
}

namespace {

std::optional<std::string> decodeWith(std::string_view text, bool url)
{
    auto value = [url](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == (url ? '-' : '+'))
            return 62;
        if (c == (url ? '_' : '/'))
            return 63;
        return -1;
    };
    // The standard form must be a multiple of 4 characters; up to two trailing '=' are removed
    // before decoding, while the URL form has no padding and may be any length.
    if (!url) {
        if (text.size() % 4 != 0)
            return std::nullopt;
        std::size_t pad = 0;
        while (pad < 2 && !text.empty() && text[text.size() - 1 - pad] == '=')
            ++pad;
        text.remove_suffix(pad);
    }
    // A remainder of 1 would leave only 6 bits, not a whole byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0)
            return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        // Each time 8 bits have gathered, one byte is emitted; the 2 or 4 bits left at the end are
        // dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

} // namespace

std::optional<std::string> base64UrlDecode(std::string_view text)
{
    return decodeWith(text, true);
}

std::optional<std::string> base64Decode(std::string_view text)
{
    return decodeWith(text, false);
}

std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string sha256(std::string_view bytes)
{
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
           reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

std::string hmacSha256(std::string_view key, std::string_view message)
{
    std::string out(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char *>(message.data()), message.size(),
         reinterpret_cast<unsigned char *>(out.data()), &length);
    // The buffer is sized for any digest and cut to the length HMAC reports, 32 bytes for SHA-256.
    out.resize(length);
    return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    // Sizes are compared first; only the contents are compared in constant time.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hashPassword(std::string_view password)
{
    const std::string salt = randomBytes(kSaltBytes);
    return "pbkdf2-sha256$" + std::to_string(kPbkdf2Iterations) + "$" + base64UrlEncode(salt) + "$"
        + base64UrlEncode(pbkdf2(password, salt, kPbkdf2Iterations));
}

bool verifyPassword(std::string_view password, std::string_view stored)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Splits on every '$', with i == size closing the last part; a trailing '$' adds an empty
    // fifth part, which is then rejected.
    for (std::size_t i = 0; i <= stored.size(); ++i) {
        if (i == stored.size() || stored[i] == '$') {
            parts.push_back(stored.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256")
        return false;
    int iterations = 0;
    try {
        // stoi throws on text that is not a number or does not fit in an int; either case counts
        // as a failed match.
        iterations = std::stoi(std::string(parts[1]));
    } catch (...) {
        return false;
    }
    const auto salt = base64UrlDecode(parts[2]);
    const auto hash = base64UrlDecode(parts[3]);
    if (!salt || !hash || iterations < 1)
        return false;
    return constantTimeEquals(pbkdf2(password, *salt, iterations), *hash);
}

} // namespace backend::crypto
