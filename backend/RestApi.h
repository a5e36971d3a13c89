#pragma once

#include "BackendContext.h"
#include "Routes.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace backend {

// The REST layer over the user tables under /rest/v1, with row security:
// every request sees and changes only the rows of the user in its token.
class RestApi {
public:
    struct Table {
        std::string name;
        std::string key;                  // the column that holds the owner's user id
        std::vector<std::string> columns; // key first
        bool writable = false;
        std::set<std::string> notNull;
        std::map<std::string, std::set<std::string>> vocabulary;
    };

    explicit RestApi(BackendContext &context);
    void install(Routes &routes);

private:
    enum class Access { User, Anonymous, Refused };

    Access authenticate(const httplib::Request &req, httplib::Response &res, Caller &caller);
    void read(const httplib::Request &req, httplib::Response &res, const Table &table);
    void update(const httplib::Request &req, httplib::Response &res, const Table &table);
    void insert(const httplib::Request &req, httplib::Response &res, const Table &table);
    void rpc(const httplib::Request &req, httplib::Response &res, const std::string &name);

    const Table *findTable(const std::string &name) const;
    // Filters and shaping of a request's query; false after answering an error.
    struct Query {
        std::vector<std::string> select;
        std::vector<std::pair<std::string, std::string>> equals;
        long long limit = -1;
        long long offset = 0;
    };
    bool parseQuery(const httplib::Request &req, httplib::Response &res, const Table &table, Query &query);
    // Checks a written row's columns and values; false after answering an error.
    bool checkRow(httplib::Response &res, const Table &table, const nlohmann::json &row, const Caller &caller);
    std::vector<nlohmann::json> ownRows(const Table &table, const Caller &caller, const Query &query);
    // Answers rows as an array, or as one object for the single-object Accept form.
    void answerRows(const httplib::Request &req, httplib::Response &res, int status,
                    const std::vector<nlohmann::json> &rows, const Query &query);

    BackendContext &m_context;
    std::vector<Table> m_tables;
};

} // namespace backend
