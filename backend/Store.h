#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace backend {

// The SQLite database of the server. Every statement is prepared with bound
// parameters; one lock serialises all access, and `transaction` holds it across
// several statements.
class Store {
public:
    using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;
    using Params = std::vector<Value>;

    explicit Store(const std::filesystem::path &file);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Rows as JSON objects keyed by column name (integers, texts or null).
    std::vector<nlohmann::json> query(const std::string &sql, const Params &params = {});
    // Runs a statement and gives the number of changed rows.
    int exec(const std::string &sql, const Params &params = {});
    void transaction(const std::function<void()> &work);
    // Writes the write-ahead log into the database file and truncates it.
    void checkpoint();

    static Value text(const nlohmann::json &value);

    // Seams for tests that pause a statement to show what another thread can
    // do meanwhile. Set before other threads use the store.
    struct TestHooks {
        // At the start of exec(), before the lock is taken, with the statement.
        std::function<void(const std::string &sql)> beforeExec;
        // When a thread finds the store held by another and starts to wait.
        std::function<void()> waiting;
    };
    void setTestHooks(TestHooks hooks) { m_hooks = std::move(hooks); }

private:
    void createSchema();
    // Table, column and type come from the schema code, never from a request.
    void addColumnIfMissing(const std::string &table, const std::string &column, const std::string &type);
    std::unique_lock<std::recursive_mutex> lock();

    std::recursive_mutex m_mutex;
    TestHooks m_hooks;
    sqlite3 *m_db = nullptr;
};

} // namespace backend
