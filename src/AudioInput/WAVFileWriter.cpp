#include "AudioInput/WAVFileWriter.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace solvane {

namespace {

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool writeAllAt(int fd, const char *data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
        offset += written;
    }
    return true;
}

void putU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putU16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

QString errnoText(const char *what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QByteArray WAVFileWriter::header(int sampleRate, int channels, quint32 dataBytes)
{
    const quint16 bitsPerSample = 16;
    const quint16 blockAlign = quint16(channels * bitsPerSample / 8);
    QByteArray out;
    out.reserve(headerSize);
    out.append("RIFF", 4);
    putU32(out, 36 + dataBytes);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    putU32(out, 16);
    putU16(out, 1); // linear PCM
    putU16(out, quint16(channels));
    putU32(out, quint32(sampleRate));
    putU32(out, quint32(sampleRate) * blockAlign);
    putU16(out, blockAlign);
    putU16(out, bitsPerSample);
    out.append("data", 4);
    putU32(out, dataBytes);
    return out;
}

WAVFileWriter::WAVFileWriter(QString path, int fd, int sampleRate, int channels)
    : m_path(std::move(path)), m_fd(fd), m_sampleRate(sampleRate), m_channels(channels)
{
}

WAVFileWriter::~WAVFileWriter()
{
    finish();
}

Result<std::shared_ptr<WAVFileWriter>, QString> WAVFileWriter::create(const QString &path, int sampleRate,
                                                                       int channels)
{
    using R = Result<std::shared_ptr<WAVFileWriter>, QString>;
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return R(errnoText("cannot create the recording"));
    const QByteArray initial = header(sampleRate, channels, 0);
    if (!writeAll(fd, initial.constData(), size_t(initial.size()))) {
        const QString reason = errnoText("cannot write the recording");
        ::close(fd);
        ::unlink(encoded.constData());
        return R(reason);
    }
    return R(std::shared_ptr<WAVFileWriter>(new WAVFileWriter(path, fd, sampleRate, channels)));
}

bool WAVFileWriter::append(const qint16 *samples, qsizetype count)
{
    if (m_fd < 0 || count <= 0)
        return m_fd >= 0;
    // Stay within the 32-bit sizes of the header.
    const quint64 bytes = quint64(count) * 2;
    if (quint64(m_dataBytes) + bytes > 0xFFFFFFFFull - 36)
        return false;
    std::vector<char> out;
    out.resize(size_t(bytes));
    for (qsizetype i = 0; i < count; ++i)
        qToLittleEndian(samples[i], out.data() + i * 2);
    // A short write would leave a torn sample; write from the known end so the
    // next append starts on a sample boundary again.
    if (!writeAllAt(m_fd, out.data(), out.size(), off_t(headerSize) + off_t(m_dataBytes)))
        return false;
    m_dataBytes += quint32(bytes);
    return true;
}

bool WAVFileWriter::finish()
{
    if (m_fd < 0)
        return true;
    const QByteArray finalHeader = header(m_sampleRate, m_channels, m_dataBytes);
    bool ok = writeAllAt(m_fd, finalHeader.constData(), size_t(finalHeader.size()), 0);
    // Drop anything a failed append left past the last whole sample.
    ok = ::ftruncate(m_fd, off_t(headerSize) + off_t(m_dataBytes)) == 0 && ok;
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    return ok;
}

} // namespace solvane
