/*
 * Drives the clip player process. load starts it on demand through ensureStarted, commands go out
 * as text lines, and readFrames turns the header-plus-pixels stream back into images. Any failure
 * goes through fail, which latches m_failed, lets the process go through release and emits a null
 * frame. After that every command is dropped and ensureStarted refuses. release never blocks: the
 * process object deletes itself once the process finishes, and one still running is killed.
 */
#include "DesignSystem/ClipProcessPlayer.h"

#include "DesignSystem/ClipFrameCodec.h"
#include "DesignSystem/MediaVideoPlayer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTimer>

#include <utility>

namespace solvane {

ClipProcessPlayer::ClipProcessPlayer(QString program, QObject *parent)
    : VideoPlayer(parent), m_program(std::move(program))
{
}

ClipProcessPlayer::~ClipProcessPlayer()
{
    // On destruction a running player gets quitLimit to end on its closed input before it is
    // killed.
    if (m_process)
        release(std::exchange(m_process, nullptr), false);
}

void ClipProcessPlayer::release(QProcess *process, bool now)
{
    // Disconnecting first keeps the finished and error signals of a released process from reaching
    // fail on this player.
    process->disconnect(this);
    // The process object goes once the player has ended, which it does when
    // its input closes; one that lingers is ended. Nothing waits here.
    process->setParent(nullptr);
    // Without a parent the process object outlives this player, which would otherwise delete it
    // while it still runs.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // Closing the input is what makes the player end by itself; kill is only the fallback.
    process->closeWriteChannel();
    if (now)
        process->kill();
    else
        QTimer::singleShot(quitLimit, process, &QProcess::kill);
}

QString ClipProcessPlayer::installedProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/solvane-clip-player");
}

qint64 ClipProcessPlayer::processId() const
{
    return m_process && m_process->state() == QProcess::Running ? m_process->processId() : 0;
}

bool ClipProcessPlayer::ensureStarted()
{
    if (m_failed)
        return false;
    // There is one process per player, and after a failure there is no restart.
    if (m_process)
        return true;
    const QFileInfo program(m_program);
    // A missing program fails before any process exists, so fail has nothing to release.
    if (!program.isFile() || !program.isExecutable()) {
        fail(QStringLiteral("no clip player at %1").arg(m_program));
        return false;
    }
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ClipProcessPlayer::readFrames);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A write to a player that has just ended reports here too; the end
        // itself is reported once, through finished or a failed start.
        if (error == QProcess::FailedToStart || error == QProcess::Crashed)
            fail(m_process->errorString());
    });
    connect(m_process, &QProcess::finished, this,
            [this](int code) { fail(QStringLiteral("the clip player ended (%1)").arg(code)); });
    m_process->start(m_program, {}, QIODevice::ReadWrite);
    // This is false only if fail has already run; a start failure reported later still reaches
    // fail through errorOccurred.
    return !m_failed;
}

void ClipProcessPlayer::send(const QByteArray &command)
{
    // Commands sent before a start or after a failure are dropped, so play and pause before load
    // only set m_wantPlaying.
    if (m_process && !m_failed)
        m_process->write(command + '\n');
}

void ClipProcessPlayer::load(const QString &file)
{
    // The position is reset before the checks, so a refused load does not keep the previous clip's
    // position.
    m_lastFramePosition.reset();
    const QString playable = MediaVideoPlayer::playableFile(file);
    // A line break would split the path into two commands on the line-based input, and an empty
    // path cannot be sent.
    if (playable.isEmpty() || playable.contains(QLatin1Char('\n')) || playable.contains(QLatin1Char('\r'))) {
        m_log.error("ClipProcessPlayer: the clip cannot be handed to the player");
        return;
    }
    if (!ensureStarted())
        return;
    send("load " + playable.toUtf8());
}

void ClipProcessPlayer::play()
{
    m_wantPlaying = true;
    send("play");
}

void ClipProcessPlayer::pause()
{
    m_wantPlaying = false;
    send("pause");
}

void ClipProcessPlayer::seek(std::chrono::milliseconds position)
{
    // Negative positions are sent as they are; the player only seeks for values of 0 or more.
    send("seek " + QByteArray::number(qint64(position.count())));
}

bool ClipProcessPlayer::isPlaying() const
{
    // This reports the wish, not the decoder's state: it is true from play until pause or failure,
    // even before any frame arrives.
    return m_wantPlaying && m_process && !m_failed;
}

void ClipProcessPlayer::readFrames()
{
    // Frames that queued up while the event loop was busy are read in one
    // go; only the newest is shown.
    QImage newest;
    while (m_process && !m_failed) {
        char raw[ClipFrameCodec::headerSize];
        // peek leaves the bytes in place, so a header whose pixels are still arriving is read
        // again on the next readyRead. A 640 × 360 frame needs 16 + 921,600 bytes before any are
        // consumed.
        if (m_process->peek(raw, sizeof raw) < qint64(sizeof raw))
            break;
        const auto header = ClipFrameCodec::parseHeader(raw, sizeof raw);
        if (!header) {
            // The stream has no other framing, so after a bad header there is no way to
            // resynchronise.
            fail(QStringLiteral("the clip player sent something that is not a frame"));
            return;
        }
        const qsizetype pixels = ClipFrameCodec::pixelBytes(header->size);
        if (m_process->bytesAvailable() < qint64(sizeof raw) + pixels)
            break;
        m_process->skip(sizeof raw);
        QImage frame(header->size, QImage::Format_RGB32);
        if (frame.isNull() || m_process->read(reinterpret_cast<char *>(frame.bits()), pixels) != pixels) {
            fail(QStringLiteral("a frame from the clip player could not be read"));
            return;
        }
        // The position follows every frame read, even frames dropped for a newer one, so it ends
        // matching the frame emitted.
        m_lastFramePosition = header->position;
        newest = std::move(frame);
    }
    if (!newest.isNull())
        emit frameChanged(newest);
}

void ClipProcessPlayer::fail(const QString &reason)
{
    // Only the first reason is logged and acted on.
    if (m_failed)
        return;
    m_failed = true;
    m_log.error("ClipProcessPlayer: the clip stops — {}", reason);
    if (m_process)
        release(std::exchange(m_process, nullptr), true);
    // The null frame tells the view there is nothing to show.
    emit frameChanged(QImage());
}

} // namespace solvane
