#pragma once

#include "Foundation/Log.h"

#include <QStringList>
#include <mutex>
#include <vector>

namespace solvane {

// Keeps every record written, for tests that check what was logged.
class RecordingLogSink final : public LogSink
{
public:
    void write(const LogRecord &record) override;
    std::vector<LogRecord> records() const;
    QStringList messages() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<LogRecord> m_records;
};

} // namespace solvane
