#pragma once

#include "Foundation/Result.h"

#include <QString>
#include <QtGlobal>
#include <memory>

namespace solvane {

// Writes 16-bit PCM samples into a canonical 44-byte-header WAVE file. The
// file is created exclusively and readable by its owner only; the header's
// sizes are patched when the writer finishes. Not thread-safe: callers
// serialise appends and finish.
class WAVFileWriter
{
public:
    static constexpr int headerSize = 44;

    ~WAVFileWriter();
    WAVFileWriter(const WAVFileWriter &) = delete;
    WAVFileWriter &operator=(const WAVFileWriter &) = delete;

    // Creates `path` (O_EXCL, mode 0600) and writes a header for an empty
    // recording. Fails with a technical description, leaving no file behind.
    static Result<std::shared_ptr<WAVFileWriter>, QString> create(const QString &path, int sampleRate, int channels);

    // Appends interleaved samples, little-endian. False when the write failed
    // (the samples are then lost; the file stays well formed).
    bool append(const qint16 *samples, qsizetype count);

    // Patches the RIFF and data sizes and closes the file; later appends are
    // ignored. False when patching or closing failed.
    bool finish();

    QString path() const { return m_path; }
    quint32 dataBytes() const { return m_dataBytes; }
    bool isFinished() const { return m_fd < 0; }

    // The header of a recording with `dataBytes` bytes of samples.
    static QByteArray header(int sampleRate, int channels, quint32 dataBytes);

private:
    WAVFileWriter(QString path, int fd, int sampleRate, int channels);

    QString m_path;
    int m_fd = -1;
    int m_sampleRate = 0;
    int m_channels = 0;
    quint32 m_dataBytes = 0;
};

} // namespace solvane
