/*
 * Log sink that keeps records in memory. Every method takes the same mutex, so writes and reads
 * from different threads do not interleave.
 */
#include "Foundation/RecordingLogSink.h"

namespace solvane {

void RecordingLogSink::write(const LogRecord &record)
{
    std::lock_guard lock(m_mutex);
    m_records.push_back(record);
}

std::vector<LogRecord> RecordingLogSink::records() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock, so the caller can read it after the lock is released.
    return m_records;
}

QStringList RecordingLogSink::messages() const
{
    std::lock_guard lock(m_mutex);
    QStringList result;
    for (const auto &record : m_records)
        result.append(record.message);
    return result;
}

void RecordingLogSink::clear()
{
    std::lock_guard lock(m_mutex);
    m_records.clear();
}

} // namespace solvane
