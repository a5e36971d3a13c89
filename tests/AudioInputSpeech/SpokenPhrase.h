#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace solvane::test {

// `text` spoken by espeak-ng (US English, 130 words a minute) as 16 kHz mono
// 16-bit samples, with half a second before and after it, under a faint noise
// floor like a real microphone's (digital silence throws recognition off).
// Empty when the speech could not be made.
inline std::vector<qint16> spokenPhrase(const QString &text)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString raw = dir.filePath(QStringLiteral("speech.raw"));
    auto run = [](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    };
    if (!run(QStringLiteral("espeak-ng"), {"-v", "en-us", "-s", "130", "-w", wav, text}))
        return {};
    if (!run(QStringLiteral("sox"), {wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
                                     raw, "pad", "0.5", "0.5"}))
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<qint16> samples(size_t(bytes.size() / 2));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    std::uint32_t seed = 12345;
    for (qint16 &sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = int((seed >> 16) % 201) - 100; // about -50 dBFS
        sample = qint16(std::clamp(int(sample) + noise, -32768, 32767));
    }
    return samples;
}

} // namespace solvane::test
