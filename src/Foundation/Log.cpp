/*
 * Sends log records to one process-wide sink, a journald sink by default, behind a mutex so a sink
 * can be swapped while other threads log. Log fills "{}" placeholders, then hands a record with
 * its category to the current sink. The journal sink maps the level to a syslog priority and sends
 * the fields as one vector, falling back to one line on standard error.
 */
#include "Foundation/Log.h"

#include <systemd/sd-journal.h>
#include <syslog.h>
#include <sys/uio.h>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace solvane {

namespace {
std::mutex &sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<LogSink> &currentSink()
{
    static std::shared_ptr<LogSink> sink = std::make_shared<JournalLogSink>();
    return sink;
}
} // namespace

QList<QByteArray> JournalLogSink::fields(const LogRecord &record)
{
    int priority = LOG_INFO;
    // Info maps to LOG_INFO, Default to LOG_NOTICE and Error to LOG_ERR, in the same order as the
    // level names in consoleLine.
    switch (record.level) {
    case LogLevel::Info:
        priority = LOG_INFO;
        break;
    case LogLevel::Default:
        priority = LOG_NOTICE;
        break;
    case LogLevel::Error:
        priority = LOG_ERR;
        break;
    }
    return {"MESSAGE=" + record.message.toUtf8(), "PRIORITY=" + QByteArray::number(priority),
            QByteArray("SYSLOG_IDENTIFIER=") + Log::subsystem, "SOLVANE_CATEGORY=" + record.category.toUtf8()};
}

void JournalLogSink::write(const LogRecord &record)
{
    const QList<QByteArray> entries = fields(record);
    std::vector<iovec> vectors;
    vectors.reserve(size_t(entries.size()));
    // The iovecs point into the byte arrays held by entries, which must outlive the send below.
    for (const QByteArray &entry : entries)
        vectors.push_back(iovec{const_cast<char *>(entry.constData()), size_t(entry.size())});
    // Without a journal (a session without systemd, a container) the record
    // goes to standard error instead; sd_journal_sendv says nothing then.
    // Logging never fails the caller.
    const bool journal = ::access("/run/systemd/journal/socket", F_OK) == 0;
    if (!journal || sd_journal_sendv(vectors.data(), int(vectors.size())) < 0) {
        const QByteArray line = consoleLine(record);
        // One call per line, so lines from several threads do not interleave.
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
}

QByteArray JournalLogSink::consoleLine(const LogRecord &record)
{
    const char *level = "info";
    if (record.level == LogLevel::Default)
        level = "notice";
    else if (record.level == LogLevel::Error)
        level = "error";
    QString message = record.message;
    // Newlines become spaces so a multi-line message stays one console line.
    message.replace(u'\n', u' ');
    return QByteArray(Log::subsystem) + '[' + record.category.toUtf8() + "] " + level + ": " + message.toUtf8() + '\n';
}

Log::Log(QString category)
    : m_category(std::move(category))
{
}

std::shared_ptr<LogSink> Log::setSink(std::shared_ptr<LogSink> sink)
{
    std::lock_guard lock(sinkMutex());
    return std::exchange(currentSink(), std::move(sink));
}

std::shared_ptr<LogSink> Log::sink()
{
    std::lock_guard lock(sinkMutex());
    // Returns a copy of the pointer, so write calls the sink after the lock is released, and a
    // sink swapped out meanwhile stays alive for that call.
    return currentSink();
}

QString Log::format_(const char *format, const QStringList &args)
{
    const QString text = QString::fromUtf8(format);
    QString result;
    result.reserve(text.size() + 32);
    int next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Each "{}" takes the next argument; extra placeholders stay "{}" and extra arguments are
        // dropped. Example: "read {} of {}" with args ["3"] gives "read 3 of {}".
        if (text[i] == u'{' && i + 1 < text.size() && text[i + 1] == u'}') {
            result += next < args.size() ? args[next] : QStringLiteral("{}");
            ++next;
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

void Log::write(LogLevel level, const QString &message) const
{
    if (auto target = sink())
        target->write(LogRecord{level, m_category, message});
}

} // namespace solvane
