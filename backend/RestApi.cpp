/*
 * Serves a PostgREST-style REST interface over three fixed tables and one function, answering with
 * PostgREST's error codes and messages. install routes table requests through findTable to read,
 * update or insert, each of which first authenticates the caller, then turns the query parameters
 * into a Query with parseQuery; writes check their body with checkRow. Rows are reached only
 * through the key column equal to the caller's user id, with equality filters applied afterwards
 * in memory by ownRows, and answerRows shapes the result by offset, limit, column selection and
 * the single-object Accept type. Deletes are always refused, and rpc serves only check_quota.
 */
#include "RestApi.h"

#include "HttpReply.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace backend {

namespace {

// Flags for the Prefer tokens this API honours; any other token is ignored.
struct Prefer {
    bool representation = false;
    bool mergeDuplicates = false;
    bool ignoreDuplicates = false;
};

Prefer parsePrefer(const httplib::Request &req)
{
    Prefer prefer;
    for (std::size_t i = 0, n = req.get_header_value_count("Prefer"); i < n; ++i) {
        const std::string value = req.get_header_value("Prefer", i);
        std::size_t start = 0;
        // The <= bound yields a final, possibly empty item after a trailing comma or for an empty
        // header; a blank item trims to nothing and matches no token.
        while (start <= value.size()) {
            auto end = value.find(',', start);
            if (end == std::string::npos)
                end = value.size();
            std::string item = value.substr(start, end - start);
            item.erase(0, item.find_first_not_of(" \t"));
            item.erase(item.find_last_not_of(" \t") + 1);
            if (item == "return=representation")
                prefer.representation = true;
            else if (item == "resolution=merge-duplicates")
                prefer.mergeDuplicates = true;
            else if (item == "resolution=ignore-duplicates")
                prefer.ignoreDuplicates = true;
            start = end + 1;
        }
    }
    return prefer;
}

bool wantsSingleObject(const httplib::Request &req)
{
    // A substring match, so the media type counts wherever it appears among the accepted types.
    return req.get_header_value("Accept").find("application/vnd.pgrst.object+json") != std::string::npos;
}

nlohmann::json project(const nlohmann::json &row, const std::vector<std::string> &columns)
{
    nlohmann::json out = nlohmann::json::object();
    // A selected column the row lacks comes out as null, and a column selected twice becomes a
    // single key.
    for (const auto &column : columns)
        out[column] = row.contains(column) ? row[column] : nlohmann::json(nullptr);
    return out;
}

} // namespace

RestApi::RestApi(BackendContext &context)
    : m_context(context)
{
    // Each entry gives name, key column, columns, whether writes are allowed, not-null columns and
    // allowed values: profiles is writable without constraints, writing_prefs keeps all five
    // settings non-null and within the listed words, and subscriptions is read-only.
    m_tables.push_back({"profiles", "id", {"id", "name", "role", "company", "native_language", "communication_language"},
                        true, {}, {}});
    m_tables.push_back({"writing_prefs",
                        "user_id",
                        {"user_id", "tone", "length", "directness", "grammar_level", "emoji_use"},
                        true,
                        {"tone", "length", "directness", "grammar_level", "emoji_use"},
                        {{"tone", {"casual", "professional", "friendly", "executive", "sharp"}},
                         {"length", {"short", "medium", "detailed"}},
                         {"directness", {"soft", "balanced", "straightforward"}},
                         {"grammar_level", {"natural", "polished", "premium_polished"}},
                         {"emoji_use", {"none", "light", "normal", "heavy"}}}});
    m_tables.push_back({"subscriptions", "user_id", {"user_id", "plan_id", "status", "current_period_end"}, false, {}, {}});
}

const RestApi::Table *RestApi::findTable(const std::string &name) const
{
    // Exact, case-sensitive match; any name outside the list gives nullptr.
    for (const auto &table : m_tables)
        if (table.name == name)
            return &table;
    return nullptr;
}

void RestApi::install(Routes &routes)
{
    // Wraps a member handler so that a table name from the path that is not in the list is
    // answered with 404 PGRST205 before the handler runs.
    auto tableRoute = [this](void (RestApi::*method)(const httplib::Request &, httplib::Response &, const Table &)) {
        return [this, method](const httplib::Request &req, httplib::Response &res) {
            const Table *table = findTable(req.matches[1]);
            if (!table)
                return reply::restError(res, 404, "PGRST205",
                                        "Could not find the table 'public." + std::string(req.matches[1])
                                            + "' in the schema cache");
            (this->*method)(req, res, *table);
        };
    };
    routes.Post(R"(/rest/v1/rpc/([^/]+))", backend::Access::Open, [this](const httplib::Request &req, httplib::Response &res) {
        // rpc authenticates first, then answers 404 for any function but check_quota.
        rpc(req, res, req.matches[1]);
    });
    // The path pattern admits only letters, digits and underscores as a table name, and each
    // handler does its own authentication.
    routes.Get(R"(/rest/v1/([A-Za-z0-9_]+))", backend::Access::Open, tableRoute(&RestApi::read));
    routes.Patch(R"(/rest/v1/([A-Za-z0-9_]+))", backend::Access::Open, tableRoute(&RestApi::update));
    routes.Post(R"(/rest/v1/([A-Za-z0-9_]+))", backend::Access::Open, tableRoute(&RestApi::insert));
    routes.Delete(R"(/rest/v1/([A-Za-z0-9_]+))", backend::Access::Open, [this](const httplib::Request &req, httplib::Response &res) {
        // The token is checked before the table, so a bad token gets 401 even on an unknown table,
        // and a known table always gets 403.
        Caller caller;
        if (authenticate(req, res, caller) == Access::Refused)
            return;
        if (!findTable(req.matches[1]))
            return reply::restError(res, 404, "PGRST205",
                                    "Could not find the table 'public." + std::string(req.matches[1]) + "' in the schema cache");
        // Rows go away with the account (delete-account), never one by one.
        reply::restError(res, 403, "42501", "permission denied for table " + std::string(req.matches[1]));
    });
}

RestApi::Access RestApi::authenticate(const httplib::Request &req, httplib::Response &res, Caller &caller)
{
    // A missing bearer is no error: the caller goes on anonymously and owns no rows. Every other
    // failure writes its 401 here.
    switch (m_context.authenticate(req, caller)) {
    case BearerFailure::None:
        return Access::User;
    case BearerFailure::Missing:
        return Access::Anonymous;
    case BearerFailure::Expired:
        reply::restError(res, 401, "PGRST303", "JWT expired");
        return Access::Refused;
    case BearerFailure::Malformed:
        reply::restError(res, 401, "PGRST301", "JWSError JWSInvalidSignature");
        return Access::Refused;
    case BearerFailure::NoSession:
        reply::restError(res, 401, "PGRST301", "JWT session does not exist");
        return Access::Refused;
    }
    // Reached only for a value outside the enumeration.
    return Access::Refused;
}

bool RestApi::parseQuery(const httplib::Request &req, httplib::Response &res, const Table &table, Query &query)
{
    auto known = [&table](const std::string &column) {
        return std::find(table.columns.begin(), table.columns.end(), column) != table.columns.end();
    };
    auto number = [](const std::string &text, long long &out) {
        // Digits only and at most 12 of them, so stoll cannot overflow and signed values are
        // rejected.
        if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::stoll(text);
        return true;
    };
    // Without a select parameter, or with an empty one or "*", every column is returned.
    query.select = table.columns;
    for (const auto &[name, value] : reply::queryItems(req)) {
        if (name == "select") {
            if (value.empty() || value == "*")
                continue;
            query.select.clear();
            std::size_t start = 0;
            while (start <= value.size()) {
                auto end = value.find(',', start);
                if (end == std::string::npos)
                    end = value.size();
                std::string column = value.substr(start, end - start);
                column.erase(0, column.find_first_not_of(' '));
                column.erase(column.find_last_not_of(' ') + 1);
                // A "*" inside a list adds every column after those already named, e.g. "id,*"
                // lists id twice; an empty item, such as the one after "id,", fails as an unknown
                // column.
                if (column == "*") {
                    query.select.insert(query.select.end(), table.columns.begin(), table.columns.end());
                } else if (!known(column)) {
                    reply::restError(res, 400, "42703", "column " + table.name + "." + column + " does not exist");
                    return false;
                } else {
                    query.select.push_back(column);
                }
                start = end + 1;
            }
        } else if (name == "limit" || name == "offset") {
            if (!number(value, name == "limit" ? query.limit : query.offset)) {
                reply::restError(res, 400, "PGRST100", "\"failed to parse " + name + " parameter (" + value + ")\"");
                return false;
            }
        } else if (name == "order" || name == "apikey" || name == "columns" || name == "on_conflict") {
            // These parameters are accepted and have no effect.
            continue;
        } else {
            if (!known(name)) {
                reply::restError(res, 400, "42703", "column " + table.name + "." + name + " does not exist");
                return false;
            }
            // Only equality filters exist: the text after "eq." is compared as a string, and
            // repeated filters must all match.
            if (value.rfind("eq.", 0) != 0) {
                reply::restError(res, 400, "PGRST100", "\"failed to parse filter (" + value + ")\" (line 1, column 1)");
                return false;
            }
            query.equals.emplace_back(name, value.substr(3));
        }
    }
    return true;
}

std::vector<nlohmann::json> RestApi::ownRows(const Table &table, const Caller &caller, const Query &query)
{
    std::vector<nlohmann::json> out;
    // An anonymous caller has no rows.
    if (caller.userId.empty())
        return out;
    // Table and column names come from the fixed table list, never from the request.
    auto rows = m_context.store().query("SELECT * FROM " + table.name + " WHERE " + table.key + " = ?", {caller.userId});
    // The store query already limits rows to the caller's key; the filters are applied here, in
    // memory.
    for (auto &row : rows) {
        const bool matches = std::all_of(query.equals.begin(), query.equals.end(), [&row, &table](const auto &filter) {
            const auto &value = row[filter.first];
            // A null or other non-string value never matches a filter.
            if (!value.is_string())
                return false;
            // Ids compare like Postgres uuids: without regard to case.
            if (filter.first == table.key)
                return strcasecmp(value.template get<std::string>().c_str(), filter.second.c_str()) == 0;
            return value.template get<std::string>() == filter.second;
        });
        if (matches)
            out.push_back(std::move(row));
    }
    return out;
}

void RestApi::answerRows(const httplib::Request &req, httplib::Response &res, int status,
                         const std::vector<nlohmann::json> &rows, const Query &query)
{
    std::vector<nlohmann::json> shaped;
    // Offset applies before limit, and a negative limit means no limit; e.g. one row with offset 1
    // gives an empty result. Only the kept rows are projected.
    for (std::size_t i = static_cast<std::size_t>(query.offset); i < rows.size(); ++i) {
        if (query.limit >= 0 && shaped.size() >= static_cast<std::size_t>(query.limit))
            break;
        shaped.push_back(project(rows[i], query.select));
    }
    if (wantsSingleObject(req)) {
        // The single-object media type demands exactly one row, else 406 with the row count in the
        // details.
        if (shaped.size() != 1)
            return reply::restError(res, 406, "PGRST116", "Cannot coerce the result to a single JSON object",
                                    "The result contains " + std::to_string(shaped.size()) + " rows");
        res.status = status;
        res.set_content(shaped.front().dump(), "application/vnd.pgrst.object+json; charset=utf-8");
        return;
    }
    reply::json(res, status, nlohmann::json(shaped));
}

void RestApi::read(const httplib::Request &req, httplib::Response &res, const Table &table)
{
    Caller caller;
    if (authenticate(req, res, caller) == Access::Refused)
        return;
    Query query;
    if (!parseQuery(req, res, table, query))
        return;
    answerRows(req, res, 200, ownRows(table, caller, query), query);
}

bool RestApi::checkRow(httplib::Response &res, const Table &table, const nlohmann::json &row, const Caller &caller)
{
    if (!row.is_object()) {
        reply::restError(res, 400, "PGRST102", "Empty or invalid json");
        return false;
    }
    // Keys are checked in the object's iteration order, and the first one that fails decides the
    // error.
    for (auto it = row.begin(); it != row.end(); ++it) {
        const std::string &column = it.key();
        if (std::find(table.columns.begin(), table.columns.end(), column) == table.columns.end()) {
            reply::restError(res, 400, "PGRST204",
                             "Could not find the '" + column + "' column of '" + table.name + "' in the schema cache");
            return false;
        }
        const auto &value = it.value();
        // Only text and null are accepted; numbers, booleans, arrays and objects are refused.
        if (!value.is_null() && !value.is_string()) {
            reply::restError(res, 400, "22P02", "invalid input syntax for type text: " + value.dump());
            return false;
        }
        if (column == table.key) {
            // The key column, when present, must equal the caller's id ignoring case; null or
            // another id is refused as a row-level security violation, so a written row always
            // carries the caller's id.
            if (!value.is_string() || strcasecmp(value.get<std::string>().c_str(), caller.userId.c_str()) != 0) {
                reply::restError(res, 403, "42501",
                                 "new row violates row-level security policy for table \"" + table.name + "\"");
                return false;
            }
            continue;
        }
        // Null passes for any column outside notNull, including one with a vocabulary.
        if (value.is_null() && table.notNull.count(column)) {
            reply::restError(res, 400, "23502",
                             "null value in column \"" + column + "\" of relation \"" + table.name
                                 + "\" violates not-null constraint");
            return false;
        }
        const auto vocabulary = table.vocabulary.find(column);
        // E.g. tone "formal" on writing_prefs fails as writing_prefs_tone_check.
        if (value.is_string() && vocabulary != table.vocabulary.end() && !vocabulary->second.count(value.get<std::string>())) {
            reply::restError(res, 400, "23514",
                             "new row for relation \"" + table.name + "\" violates check constraint \"" + table.name
                                 + "_" + column + "_check\"",
                             "Failing value: " + value.get<std::string>());
            return false;
        }
    }
    return true;
}

void RestApi::update(const httplib::Request &req, httplib::Response &res, const Table &table)
{
    Caller caller;
    const Access access = authenticate(req, res, caller);
    if (access == Access::Refused)
        return;
    Query query;
    if (!parseQuery(req, res, table, query))
        return;
    const auto body = reply::parseBody(req);
    if (!body)
        return reply::restError(res, 400, "PGRST102", "Empty or invalid json");
    // This refusal waits until the body has parsed, so malformed JSON is reported first; the
    // status is 403 for a signed-in user and 401 anonymously.
    if (!table.writable)
        return reply::restError(res, access == Access::User ? 403 : 401, "42501", "permission denied for table " + table.name);
    if (access == Access::Anonymous) {
        // Nobody's rows are visible without a user: nothing matches.
        if (parsePrefer(req).representation)
            return answerRows(req, res, 200, {}, query);
        res.status = 204;
        return;
    }
    // Validation comes after the anonymous case, so an anonymous caller's body is never checked.
    if (!checkRow(res, table, *body, caller))
        return;
    // The filters decide only whether anything is updated; the UPDATE itself is keyed by the
    // caller's id alone.
    auto rows = ownRows(table, caller, query);
    if (!rows.empty()) {
        std::string sql = "UPDATE " + table.name + " SET ";
        Store::Params params;
        for (auto it = body->begin(); it != body->end(); ++it) {
            if (it.key() == table.key)
                continue;
            // Column names reach the SQL only after checkRow matched them against the table's
            // columns, and values are bound as parameters.
            sql += (params.empty() ? "" : ", ") + it.key() + " = ?";
            params.push_back(Store::text(it.value()));
        }
        // A body holding only the key, or nothing at all, changes nothing.
        if (!params.empty()) {
            sql += " WHERE " + table.key + " = ?";
            params.push_back(caller.userId);
            m_context.store().exec(sql, params);
        }
        // Rows are read again without filters because the new values may no longer satisfy them,
        // e.g. filter tone=eq.casual with a body setting tone to sharp; the original select, limit
        // and offset still shape the answer.
        Query all;
        rows = ownRows(table, caller, all);
    }
    if (parsePrefer(req).representation)
        return answerRows(req, res, 200, rows, query);
    res.status = 204;
}

void RestApi::insert(const httplib::Request &req, httplib::Response &res, const Table &table)
{
    Caller caller;
    const Access access = authenticate(req, res, caller);
    if (access == Access::Refused)
        return;
    Query query;
    if (!parseQuery(req, res, table, query))
        return;
    const auto body = reply::parseBody(req);
    if (!body)
        return reply::restError(res, 400, "PGRST102", "Empty or invalid json");
    if (!table.writable || access == Access::Anonymous)
        return reply::restError(res, access == Access::User ? 403 : 401, "42501", "permission denied for table " + table.name);
    // A single object is treated as a one-element array, and every item is checked before anything
    // is written.
    const nlohmann::json items = body->is_array() ? *body : nlohmann::json::array({*body});
    for (const auto &item : items)
        if (!checkRow(res, table, item, caller))
            return;
    const Prefer prefer = parsePrefer(req);
    bool conflict = false;
    m_context.store().transaction([&] {
        for (const auto &item : items) {
            // Every item targets the caller's key, so in an array each item after the first one
            // written sees the row as existing.
            const bool exists = !m_context.store()
                                     .query("SELECT 1 FROM " + table.name + " WHERE " + table.key + " = ?", {caller.userId})
                                     .empty();
            // ignore-duplicates wins when both resolutions are given.
            if (exists && prefer.ignoreDuplicates)
                continue;
            if (exists && !prefer.mergeDuplicates) {
                conflict = true;
                // Returning from the lambda stops the loop; the 409 is sent once the transaction
                // call returns.
                return;
            }
            std::vector<std::string> columns;
            Store::Params params;
            for (auto it = item.begin(); it != item.end(); ++it) {
                if (it.key() == table.key)
                    continue;
                columns.push_back(it.key());
                params.push_back(Store::text(it.value()));
            }
            // Merging updates only the non-key columns the item names; an item naming none leaves
            // the row as it is.
            if (exists) {
                if (columns.empty())
                    continue;
                std::string sql = "UPDATE " + table.name + " SET ";
                for (std::size_t i = 0; i < columns.size(); ++i)
                    sql += (i ? ", " : "") + columns[i] + " = ?";
                params.push_back(caller.userId);
                m_context.store().exec(sql + " WHERE " + table.key + " = ?", params);
            } else {
                std::string sql = "INSERT INTO " + table.name + " (" + table.key;
                std::string marks = "?";
                for (const auto &column : columns) {
                    sql += ", " + column;
                    marks += ", ?";
                }
                // The key column always takes the caller's id, whether or not the item named it.
                params.insert(params.begin(), caller.userId);
                m_context.store().exec(sql + ") VALUES (" + marks + ")", params);
            }
        }
    });
    if (conflict)
        return reply::restError(res, 409, "23505",
                                "duplicate key value violates unique constraint \"" + table.name + "_pkey\"",
                                "Key (" + table.key + ")=(" + caller.userId + ") already exists.");
    if (prefer.representation) {
        Query all;
        all.select = query.select;
        // The representation is every row the caller owns, with the requested columns but without
        // filters, limit or offset.
        return answerRows(req, res, 201, ownRows(table, caller, all), all);
    }
    res.status = 201;
}

void RestApi::rpc(const httplib::Request &req, httplib::Response &res, const std::string &name)
{
    Caller caller;
    const Access access = authenticate(req, res, caller);
    if (access == Access::Refused)
        return;
    if (name != "check_quota")
        return reply::restError(res, 404, "PGRST202",
                                "Could not find the function public." + name + " without parameters in the schema cache");
    nlohmann::json body = nlohmann::json::object();
    // An empty body means no arguments; a non-empty one must be a JSON object.
    if (!req.body.empty()) {
        const auto parsed = reply::parseBody(req);
        if (!parsed || !parsed->is_object())
            return reply::restError(res, 400, "PGRST102", "Empty or invalid json");
        body = *parsed;
    }
    // Refused only after the body is validated, so malformed JSON is reported as 400 even for an
    // anonymous caller.
    if (access == Access::Anonymous)
        return reply::restError(res, 401, "42501", "permission denied for function check_quota");
    // An absent or null p_user_id means the caller; a string is compared with the caller's id
    // ignoring case.
    if (body.contains("p_user_id") && !body["p_user_id"].is_null()) {
        if (!body["p_user_id"].is_string())
            return reply::restError(res, 400, "22P02", "invalid input syntax for type uuid");
        // Another user's quota reads as nothing.
        if (strcasecmp(body["p_user_id"].get<std::string>().c_str(), caller.userId.c_str()) != 0)
            return reply::json(res, 200, nlohmann::json::array());
    }
    // allowed comes from QuotaState, reset_at is written as RFC 3339, and plan_id follows the pro
    // flag.
    const QuotaState quota = m_context.quota(caller.userId);
    reply::json(res, 200,
                nlohmann::json::array({{{"allowed", quota.allowed()},
                                        {"words_used", quota.used},
                                        {"word_limit", quota.limit},
                                        {"reset_at", BackendContext::rfc3339(quota.resetAt)},
                                        {"plan_id", quota.pro ? "pro" : "free"}}}));
}

} // namespace backend
