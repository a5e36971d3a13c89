// The clip player: decodes one how-to-use clip at a time in a process of its
// own, so the media framework and its codecs never load into the application.
// Commands arrive one per line on standard input ("load <file>", "play",
// "pause", "seek <ms>"); frames leave on standard output as ClipFrameCodec
// writes them. The player ends when its input closes or its parent dies.
#include "DesignSystem/ClipFrameCodec.h"
#include "DesignSystem/MediaVideoPlayer.h"

#include <QCoreApplication>
#include <QImage>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace solvane;

namespace {

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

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

    QCoreApplication app(argc, argv);
    MediaVideoPlayer player;
    QObject::connect(&player, &VideoPlayer::frameChanged, &app, [&](const QImage &frame) {
        if (frame.isNull())
            return;
        const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
        if (rgb.isNull() || rgb.width() > ClipFrameCodec::maxSide || rgb.height() > ClipFrameCodec::maxSide)
            return;
        const QByteArray header = ClipFrameCodec::header(rgb.size(), player.lastFramePosition());
        // 32-bit rows are never padded: the pixels are one block.
        if (!writeAll(frames, header.constData(), header.size())
            || !writeAll(frames, reinterpret_cast<const char *>(rgb.constBits()), ClipFrameCodec::pixelBytes(rgb.size())))
            app.exit(0);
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
