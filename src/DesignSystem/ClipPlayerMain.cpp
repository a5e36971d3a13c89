// The clip player: decodes one how-to-use clip at a time in a process of its
// own, so the media framework and its codecs never load into the application.
// Commands arrive one per line on standard input ("load <file>", "play",
// "pause", "seek <ms>"); frames leave on standard output as ClipFrameCodec
// writes them. The player ends when its input closes or its parent dies.
//
// The output never blocks: a reader that falls behind (a busy application)
// gets the newest frame when it reads again, and the frames decoded meanwhile
// are dropped. Blocking here would stall the media framework, which then
// fails the clip ("Internal data stream error").
#include "DesignSystem/ClipFrameCodec.h"
#include "DesignSystem/MediaVideoPlayer.h"

#include <QCoreApplication>
#include <QImage>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <functional>
#include <utility>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace solvane;

namespace {

// Frames on their way to a non-blocking descriptor: the one being written
// goes out whole (the stream has no other framing), and of those after it
// only the newest waits.
class FrameOutput
{
public:
    explicit FrameOutput(int fd) : m_fd(fd), m_writable(fd, QSocketNotifier::Write)
    {
        m_writable.setEnabled(false);
        QObject::connect(&m_writable, &QSocketNotifier::activated, [this] { flush(); });
    }

    // Called when the reader has gone.
    std::function<void()> onClosed;

    void push(QByteArray frame)
    {
        m_next = std::move(frame);
        flush();
    }

private:
    void flush()
    {
        for (;;) {
            if (m_written == m_current.size()) {
                if (m_next.isEmpty())
                    break;
                m_current = std::exchange(m_next, QByteArray());
                m_written = 0;
            }
            const ssize_t written =
                ::write(m_fd, m_current.constData() + m_written, size_t(m_current.size() - m_written));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                m_writable.setEnabled(true);
                return;
            }
            if (written < 0) {
                m_writable.setEnabled(false);
                if (onClosed)
                    onClosed();
                return;
            }
            m_written += written;
        }
        m_current.clear();
        m_written = 0;
        m_writable.setEnabled(false);
    }

    int m_fd;
    QSocketNotifier m_writable;
    QByteArray m_current;
    qsizetype m_written = 0;
    QByteArray m_next;
};

// Longer lines than this are not commands the application sends.
constexpr qsizetype maxLine = 8192;

} // namespace

int main(int argc, char **argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1)
        return 0;
    std::signal(SIGPIPE, SIG_IGN);
    // The frames get a descriptor of their own; whatever a library prints on
    // standard output goes to standard error instead of into the frames.
    const int frames = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (frames < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    const int flags = ::fcntl(frames, F_GETFL);
    if (flags < 0 || ::fcntl(frames, F_SETFL, flags | O_NONBLOCK) < 0)
        return 1;

    QCoreApplication app(argc, argv);
    FrameOutput output(frames);
    output.onClosed = [&app] { app.exit(0); };
    MediaVideoPlayer player;
    QObject::connect(&player, &VideoPlayer::frameChanged, &app, [&](const QImage &frame) {
        if (frame.isNull())
            return;
        const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
        if (rgb.isNull() || rgb.width() > ClipFrameCodec::maxSide || rgb.height() > ClipFrameCodec::maxSide)
            return;
        // 32-bit rows are never padded: the pixels are one block.
        QByteArray bytes = ClipFrameCodec::header(rgb.size(), player.lastFramePosition());
        bytes.append(reinterpret_cast<const char *>(rgb.constBits()), ClipFrameCodec::pixelBytes(rgb.size()));
        output.push(std::move(bytes));
    });

    QByteArray pending;
    const auto run = [&](const QByteArray &line) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray command = space < 0 ? line : line.left(space);
        const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
        if (command == "load" && !argument.isEmpty()) {
            player.load(QString::fromUtf8(argument));
        } else if (command == "play") {
            player.play();
        } else if (command == "pause") {
            player.pause();
        } else if (command == "seek") {
            bool ok = false;
            const qint64 ms = argument.toLongLong(&ok);
            if (ok && ms >= 0)
                player.seek(std::chrono::milliseconds(ms));
        }
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (got <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, got);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            run(pending.left(end));
            pending.remove(0, end + 1);
        }
        if (pending.size() > maxLine)
            app.exit(1);
    });
    return app.exec();
}
