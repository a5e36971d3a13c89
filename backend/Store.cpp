#include "Store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <stdexcept>

namespace backend {

namespace {

// Finalizes on every exit from query, including when check throws; sqlite3_finalize on a null
// statement is a no-op.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// SQLITE_ROW and SQLITE_DONE count as success because sqlite3_step reports results with them. Any
// other code throws with SQLite's message text.
void check(sqlite3 *db, int rc, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

} // namespace

Store::Store(const std::filesystem::path &file)
{
    // Checked before opening, because opening with SQLITE_OPEN_CREATE makes the file.
    const bool existed = std::filesystem::exists(file);
    const int rc = sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK)
        throw std::runtime_error("cannot open the database " + file.string());
    // Only a newly created file is restricted to the owner, and the mode of an existing file is
    // left as it is.
    if (!existed)
        ::chmod(file.c_str(), 0600);
    // Another connection holding the file makes statements wait up to 5000 ms before failing with
    // a busy error.
    sqlite3_busy_timeout(m_db, 5000);
    // Foreign keys are enforced per connection and are needed for the ON DELETE CASCADE clauses.
    // Deleting a user then removes its sessions, and through those its refresh tokens.
    exec("PRAGMA foreign_keys = ON");
    // What is deleted (an account, its mail) is overwritten with zeros, not
    // left readable in free pages of the file.
    exec("PRAGMA secure_delete = ON");
    exec("PRAGMA journal_mode = WAL");
    // With the write-ahead log a commit need not wait for the disk: the
    // file stays whole, and only a crash of the machine itself may lose the
    // last commits. Every AI request commits its word count before its
    // reply starts.
    exec("PRAGMA synchronous = NORMAL");
    createSchema();
}

Store::~Store()
{
    sqlite3_close_v2(m_db);
}

// Only JSON strings become text. A number, a boolean, null or an object is stored as SQL NULL, so
// 42 becomes NULL.
Store::Value Store::text(const nlohmann::json &value)
{
    if (value.is_string())
        return value.get<std::string>();
    return nullptr;
}

void Store::createSchema()
{
    // Each statement uses IF NOT EXISTS, so running them against an existing file changes nothing.
    // COLLATE NOCASE on the email columns makes uniqueness and lookups ignore ASCII case.
    static const char *const statements[] = {
        R"(CREATE TABLE IF NOT EXISTS users (
            id TEXT PRIMARY KEY,
            email TEXT NOT NULL UNIQUE COLLATE NOCASE,
            password_hash TEXT,
            email_confirmed_at INTEGER,
            confirmation_sent_at INTEGER,
            recovery_sent_at INTEGER,
            last_sign_in_at INTEGER,
            new_email TEXT,
            providers TEXT NOT NULL DEFAULT '["email"]',
            user_metadata TEXT NOT NULL DEFAULT '{}',
            created_at INTEGER NOT NULL,
            updated_at INTEGER NOT NULL))",
        R"(CREATE TABLE IF NOT EXISTS sessions (
            id TEXT PRIMARY KEY,
            user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            created_at INTEGER NOT NULL))",
        R"(CREATE TABLE IF NOT EXISTS refresh_tokens (
            token_hash TEXT PRIMARY KEY,
            session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
            revoked INTEGER NOT NULL DEFAULT 0,
            created_at INTEGER NOT NULL))",
        R"(CREATE TABLE IF NOT EXISTS one_time_tokens (
            token_hash TEXT PRIMARY KEY,
            user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            type TEXT NOT NULL,
            email TEXT NOT NULL,
            code TEXT NOT NULL,
            redirect_to TEXT,
            code_challenge TEXT,
            created_at INTEGER NOT NULL))",
        R"(CREATE TABLE IF NOT EXISTS flow_states (
            auth_code_hash TEXT PRIMARY KEY,
            user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            code_challenge TEXT NOT NULL,
            created_at INTEGER NOT NULL))",
        R"(CREATE TABLE IF NOT EXISTS mailbox (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            to_address TEXT NOT NULL COLLATE NOCASE,
            subject TEXT NOT NULL,
            code TEXT,
            link TEXT,
            sent_at INTEGER NOT NULL))",
        R"(CREATE TABLE IF NOT EXISTS profiles (
            id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
            name TEXT, role TEXT, company TEXT, native_language TEXT, communication_language TEXT))",
        R"(CREATE TABLE IF NOT EXISTS writing_prefs (
            user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
            tone TEXT NOT NULL DEFAULT 'professional',
            length TEXT NOT NULL DEFAULT 'medium',
            directness TEXT NOT NULL DEFAULT 'balanced',
            grammar_level TEXT NOT NULL DEFAULT 'polished',
            emoji_use TEXT NOT NULL DEFAULT 'none'))",
        R"(CREATE TABLE IF NOT EXISTS subscriptions (
            user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
            plan_id TEXT NOT NULL,
            status TEXT NOT NULL,
            current_period_end TEXT))",
        R"(CREATE TABLE IF NOT EXISTS usage (
            user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            week_start INTEGER NOT NULL,
            words INTEGER NOT NULL DEFAULT 0,
            PRIMARY KEY (user_id, week_start)))",
        R"(CREATE TABLE IF NOT EXISTS verify_failures (
            email TEXT NOT NULL COLLATE NOCASE,
            type TEXT NOT NULL,
            count INTEGER NOT NULL,
            PRIMARY KEY (email, type)))",
        R"(CREATE TABLE IF NOT EXISTS sign_in_failures (
            email TEXT PRIMARY KEY COLLATE NOCASE,
            count INTEGER NOT NULL,
            locked_until INTEGER))",
        R"(CREATE TABLE IF NOT EXISTS billing_pages (
            id TEXT PRIMARY KEY,
            user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            kind TEXT NOT NULL,
            created_at INTEGER NOT NULL))",
    };
    for (const char *sql : statements)
        exec(sql);
    // Columns added since the first version of the schema.
    addColumnIfMissing("refresh_tokens", "revoked_at", "INTEGER");
    addColumnIfMissing("refresh_tokens", "successor", "TEXT");
    // One of the two codes of an address change, already confirmed.
    addColumnIfMissing("one_time_tokens", "confirmed", "INTEGER NOT NULL DEFAULT 0");
    // The account a mail or a failure record was kept for, whichever address
    // it went to, so that deleting the account finds it.
    addColumnIfMissing("mailbox", "user_id", "TEXT");
    addColumnIfMissing("sign_in_failures", "user_id", "TEXT");
    addColumnIfMissing("verify_failures", "user_id", "TEXT");
}

void Store::checkpoint()
{
    // Moves the log into the database and empties it, so that rows deleted
    // (and overwritten) in the database leave no copy behind in the log.
    query("PRAGMA wal_checkpoint(TRUNCATE)");
}

void Store::addColumnIfMissing(const std::string &table, const std::string &column, const std::string &type)
{
    for (const auto &row : query("PRAGMA table_info(" + table + ")"))
        if (row["name"] == column)
            return;
    exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + type);
}

std::unique_lock<std::recursive_mutex> Store::lock()
{
    // The lock is tried first, so the waiting hook fires only when another thread holds it. The
    // thread then blocks. The mutex is recursive, so a thread already inside transaction or exec
    // reenters without deadlock.
    std::unique_lock held(m_mutex, std::try_to_lock);
    if (!held.owns_lock()) {
        if (m_hooks.waiting)
            m_hooks.waiting();
        held.lock();
    }
    return held;
}

std::vector<nlohmann::json> Store::query(const std::string &sql, const Params &params)
{
    const auto held = lock();
    Statement s;
    // sqlite3_prepare_v2 compiles only the first statement in sql, and any text after it is
    // ignored.
    check(m_db, sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s.stmt, nullptr), "prepare");
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1, so params[0] binds to the first ?.
        const int index = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::nullptr_t>(params[i]))
            rc = sqlite3_bind_null(s.stmt, index);
        else if (auto *n = std::get_if<std::int64_t>(&params[i]))
            rc = sqlite3_bind_int64(s.stmt, index, *n);
        else {
            const auto &t = std::get<std::string>(params[i]);
            // The explicit byte length keeps embedded NUL bytes. SQLITE_TRANSIENT makes SQLite
            // copy the text before bind returns.
            rc = sqlite3_bind_text(s.stmt, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
        check(m_db, rc, "bind");
    }
    std::vector<nlohmann::json> rows;
    for (;;) {
        const int rc = sqlite3_step(s.stmt);
        if (rc == SQLITE_DONE)
            break;
        check(m_db, rc, "step");
        nlohmann::json row = nlohmann::json::object();
        const int columns = sqlite3_column_count(s.stmt);
        for (int c = 0; c < columns; ++c) {
            const char *name = sqlite3_column_name(s.stmt, c);
            // Integers stay int64 and NULL stays null. Any other type, real or blob, is read as
            // text, so a REAL 1.5 comes back as the string "1.5". Two result columns with the same
            // name leave only the later value.
            switch (sqlite3_column_type(s.stmt, c)) {
            case SQLITE_INTEGER:
                row[name] = static_cast<std::int64_t>(sqlite3_column_int64(s.stmt, c));
                break;
            case SQLITE_NULL:
                row[name] = nullptr;
                break;
            default:
                row[name] = std::string(reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, c)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(s.stmt, c)));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

int Store::exec(const std::string &sql, const Params &params)
{
    // Runs before the lock is taken, so a test can pause a statement here while other threads
    // still reach the store.
    if (m_hooks.beforeExec)
        m_hooks.beforeExec(sql);
    const auto held = lock();
    query(sql, params);
    // The lock is still held here, so sqlite3_changes reports this statement's count, not one from
    // another thread. For statements that are not INSERT, UPDATE or DELETE, it repeats the last
    // such count.
    return sqlite3_changes(m_db);
}

// The lock is held across the whole of work, so other threads' statements wait until COMMIT or
// ROLLBACK. IMMEDIATE takes SQLite's write lock at BEGIN rather than at the first write. An
// exception from work rolls back and is rethrown to the caller.
void Store::transaction(const std::function<void()> &work)
{
    const auto held = lock();
    exec("BEGIN IMMEDIATE");
    try {
        work();
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
    exec("COMMIT");
}

} // namespace backend
