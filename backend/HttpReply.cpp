/*
 * Provides the shared request and reply helpers: JSON replies in the error shapes used by the
 * auth, REST and function endpoints, HTML pages and redirects, and guarded parsing of JSON, query
 * strings and form bodies. JSON is always dumped with invalid UTF-8 replaced, so a reply does not
 * throw while being serialized. The parsers hand back either a usable value or nullopt: parseBody
 * checks nesting before parsing, and formParams checks UTF-8 after merging.
 */
#include "HttpReply.h"

#include <httplib.h>

#include <cstdint>

namespace backend::reply {

void json(httplib::Response &res, int status, const nlohmann::json &body)
{
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void authError(const httplib::Request &req, httplib::Response &res, int status, const std::string &code,
               const std::string &message, const nlohmann::json &extra)
{
    nlohmann::json body;
    // With the X-Supabase-Api-Version header, code holds the error code string. Without it, code
    // is the numeric status and the string moves to error_code. The keys of extra are merged in
    // last and replace any with the same name.
    if (req.has_header("X-Supabase-Api-Version"))
        body = {{"code", code}, {"message", message}};
    else
        body = {{"code", status}, {"error_code", code}, {"msg", message}};
    if (extra.is_object())
        body.update(extra);
    json(res, status, body);
}

void restError(httplib::Response &res, int status, const std::string &code, const std::string &message,
               const nlohmann::json &details, const nlohmann::json &hint)
{
    json(res, status, {{"code", code}, {"message", message}, {"details", details}, {"hint", hint}});
}

void functionError(httplib::Response &res, int status, const std::string &code, const std::string &message)
{
    nlohmann::json body = {{"error", code}};
    // The message is left out when empty, which gives just {"error": code}.
    if (!message.empty())
        body["message"] = message;
    json(res, status, body);
}

void html(httplib::Response &res, int status, const std::string &title, const std::string &body)
{
    res.status = status;
    // The title is escaped, but the body is inserted as given, so callers must pass ready HTML.
    res.set_content("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title)
                        + "</title><style>body{font-family:sans-serif;max-width:32em;margin:4em auto;}"
                          "button{font-size:1em;padding:.4em 1.2em;margin-right:.6em}</style></head><body>"
                        + body + "</body></html>\n",
                    "text/html; charset=utf-8");
}

void redirect(httplib::Response &res, const std::string &location, int status)
{
    // Sets only the status and Location; the body stays empty.
    res.status = status;
    res.set_header("Location", location);
}

// Counts bracket depth outside string literals, tracking backslash escapes so an escaped quote
// does not end a string. With maxDepth 2, "[[1]]" passes and "[[[1]]]" fails at the third opening
// bracket. Unbalanced closers only lower the depth.
bool nestingWithin(std::string_view text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<nlohmann::json> parseBody(const httplib::Request &req)
{
    // Documents are copied and printed recursively: a deeply nested one would
    // overflow the stack, so it is refused before any document is built.
    if (!nestingWithin(req.body, kMaxJsonDepth))
        return std::nullopt;
    // Parsing runs with exceptions off, so invalid JSON yields a discarded value instead of
    // throwing.
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded())
        return std::nullopt;
    return body;
}

// Parses the query part of the raw target, everything after the first ?, and keeps duplicate keys
// in the multimap.
std::multimap<std::string, std::string> queryItems(const httplib::Request &req)
{
    httplib::Params params;
    const auto mark = req.target.find('?');
    if (mark != std::string::npos)
        httplib::detail::parse_query_text(req.target.substr(mark + 1), params);
    return params;
}

// Starts from req.params and adds url-encoded body fields only under names not already present. A
// name in req.params therefore wins, and only the first body value of a repeated name is kept. Any
// name or value that is not valid UTF-8 rejects the whole set.
std::optional<std::multimap<std::string, std::string>> formParams(const httplib::Request &req)
{
    httplib::Params params = req.params;
    // rfind with position 0 is a prefix test, so a content type with a charset suffix still
    // matches.
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        httplib::Params body;
        httplib::detail::parse_query_text(req.body, body);
        for (auto &item : body)
            if (!params.count(item.first))
                params.insert(item);
    }
    for (const auto &[name, value] : params)
        if (!validUtf8(name) || !validUtf8(value))
            return std::nullopt;
    return params;
}

// Decodes each sequence by its lead byte and rejects stray continuation bytes, lead bytes F8 and
// above, and truncated sequences.
bool validUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and values past U+10FFFF.
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // For example, C0 80 decodes to 0, below the 0x80 minimum for two bytes, so it is refused;
        // ED A0 80 decodes to 0xD800, a surrogate.
        if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

// Returns the first value stored for key, or an empty string when the key is absent, so a missing
// parameter and an empty one look the same.
std::string param(const std::multimap<std::string, std::string> &params, const char *key)
{
    const auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

// Keeps letters, digits and - _ . ~ as they are and percent-encodes every other byte in uppercase
// hex, so a space becomes %20.
std::string urlEncode(const std::string &text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Escapes the five characters that matter in text and in quoted attribute values; every other byte
// passes through unchanged.
std::string htmlEscape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Inserts the query before any fragment, joining with ? or & depending on whether the base already
// has a query. For example, "/a?x=1#top" with "y=2" gives "/a?x=1&y=2#top".
std::string withQuery(const std::string &url, const std::string &query)
{
    const auto hash = url.find('#');
    const std::string base = url.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
    return base + (base.find('?') == std::string::npos ? "?" : "&") + query + fragment;
}

std::string redactEmail(const std::string &email)
{
    const auto at = email.find('@');
    if (at == std::string::npos || at == 0)
        return "***";
    return email.substr(0, 1) + "***" + email.substr(at);
}

} // namespace backend::reply
