#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

namespace solvane {

enum class LogLevel { Info, Default, Error };

struct LogRecord
{
    LogLevel level;
    QString category;
    QString message;
};

// Where log records go. The application writes to journald; tests install a
// sink of their own.
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord &record) = 0;
};

// journald through sd_journal_send, identifier "io.solvane.app", with the
// category in SOLVANE_CATEGORY; where no journal listens, one line on
// standard error. Never standard output.
class JournalLogSink final : public LogSink
{
public:
    void write(const LogRecord &record) override;

    // The journal fields of a record ("MESSAGE=…", "PRIORITY=…", …), as sent.
    static QList<QByteArray> fields(const LogRecord &record);
    // The line written to standard error without a journal.
    static QByteArray consoleLine(const LogRecord &record);
};

// A value that must never reach the log (tokens, text, passwords, URLs with
// codes). It formats as "<private>".
template<typename T>
struct Private
{
    const T &value;
};
template<typename T>
Private<T> privateValue(const T &value)
{
    return Private<T>{value};
}

namespace detail {
inline QString logArg(const QString &v) { return v; }
inline QString logArg(const char *v) { return QString::fromUtf8(v); }
inline QString logArg(const std::string &v) { return QString::fromStdString(v); }
inline QString logArg(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
template<typename T>
    requires std::is_arithmetic_v<T>
QString logArg(T v) { return QString::number(v); }
template<typename T>
QString logArg(const Private<T> &) { return QStringLiteral("<private>"); }
} // namespace detail

// One logger per component: Log("textbridge").info("TextBridge: read {}", n).
// "{}" placeholders are replaced by the arguments in order.
class Log
{
public:
    static constexpr const char *subsystem = "io.solvane.app";

    explicit Log(QString category);

    void info(const QString &message) const { write(LogLevel::Info, message); }
    void notice(const QString &message) const { write(LogLevel::Default, message); }
    void error(const QString &message) const { write(LogLevel::Error, message); }

    template<typename... Args>
    void info(const char *format, const Args &...args) const { write(LogLevel::Info, format_(format, {detail::logArg(args)...})); }
    template<typename... Args>
    void notice(const char *format, const Args &...args) const { write(LogLevel::Default, format_(format, {detail::logArg(args)...})); }
    template<typename... Args>
    void error(const char *format, const Args &...args) const { write(LogLevel::Error, format_(format, {detail::logArg(args)...})); }

    const QString &category() const { return m_category; }

    // Replaces the process-wide sink; returns the previous one.
    static std::shared_ptr<LogSink> setSink(std::shared_ptr<LogSink> sink);
    static std::shared_ptr<LogSink> sink();

    static QString format_(const char *format, const QStringList &args);

private:
    void write(LogLevel level, const QString &message) const;
    QString m_category;
};

} // namespace solvane
