#include "Foundation/Log.h"

#include <systemd/sd-journal.h>
#include <syslog.h>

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

void JournalLogSink::write(const LogRecord &record)
{
    int priority = LOG_INFO;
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
    const QByteArray message = record.message.toUtf8();
    const QByteArray category = record.category.toUtf8();
    sd_journal_send("MESSAGE=%s", message.constData(), "PRIORITY=%i", priority, "SYSLOG_IDENTIFIER=%s",
                    Log::subsystem, "SOLVANE_CATEGORY=%s", category.constData(), nullptr);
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
    return currentSink();
}

QString Log::format_(const char *format, const QStringList &args)
{
    const QString text = QString::fromUtf8(format);
    QString result;
    result.reserve(text.size() + 32);
    int next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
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
