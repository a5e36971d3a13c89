#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace backend {

// Reply helpers shared by the APIs.
namespace reply {

void json(httplib::Response &res, int status, const nlohmann::json &body);
// An auth error in the shape the request asked for: the versioned
// {"code","message"} form with X-Supabase-Api-Version, else the legacy form.
void authError(const httplib::Request &req, httplib::Response &res, int status, const std::string &code,
               const std::string &message, const nlohmann::json &extra = nullptr);
// A PostgREST error body.
void restError(httplib::Response &res, int status, const std::string &code, const std::string &message,
               const nlohmann::json &details = nullptr, const nlohmann::json &hint = nullptr);
// An edge function's own error body {"error": code}.
void functionError(httplib::Response &res, int status, const std::string &code, const std::string &message = {});
void html(httplib::Response &res, int status, const std::string &title, const std::string &body);
void redirect(httplib::Response &res, const std::string &location, int status = 303);

constexpr int kMaxJsonDepth = 64;

// Whether arrays and objects in the JSON text nest at most `maxDepth` deep
// (a scan of the text; it need not be valid JSON).
bool nestingWithin(std::string_view text, int maxDepth);
// The body as JSON, or nothing for malformed JSON and for JSON nested deeper
// than kMaxJsonDepth.
std::optional<nlohmann::json> parseBody(const httplib::Request &req);

// The query items of the request target only: req.params also holds the
// items of a form-encoded body, which may be anything a client sent.
std::multimap<std::string, std::string> queryItems(const httplib::Request &req);
// Query items merged with a form-encoded body; nothing when a name or value
// is not valid UTF-8.
std::optional<std::multimap<std::string, std::string>> formParams(const httplib::Request &req);
bool validUtf8(std::string_view text);
std::string param(const std::multimap<std::string, std::string> &params, const char *key);

std::string urlEncode(const std::string &text);
std::string htmlEscape(const std::string &text);
// Adds query items to a URL that may already have some (and may carry a fragment).
std::string withQuery(const std::string &url, const std::string &query);
// Shortens a secret to its first characters for the log.
std::string redactEmail(const std::string &email);

} // namespace reply
} // namespace backend
