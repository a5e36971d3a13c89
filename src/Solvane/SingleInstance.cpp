#include "Solvane/SingleInstance.h"

#include "Foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace solvane {

namespace {

constexpr qint64 maxMessage = 16 * 1024;
const Log instanceLog(QStringLiteral("app"));

// A folder the user alone can enter: a real directory (not a link), ours,
// with no access for group or others.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
           && (info.st_mode & 077) == 0;
}

// Others cannot swap a folder of ours out of this parent: they cannot write
// in it, or its sticky bit keeps them to their own entries.
bool isSafeParent(const QByteArray &path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return info.st_uid == ::geteuid() || (info.st_mode & S_ISVTX) || (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<uid_t> peerCredentialsUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , peerUser(peerCredentialsUser)
    , m_path(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    const QString folder = privateRuntimeFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("solvane.socket"));
}

QString SingleInstance::privateRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(QFile::encodeName(runtime)))
        return runtime;
    // No runtime folder of the user's: one of our own in the temporary
    // folder, which every user shares. One that someone else made, or that
    // others can enter, is refused, not used.
    const QString temporary = QDir::tempPath();
    const QString folder = QDir(temporary).filePath(QStringLiteral("solvane-%1").arg(::geteuid()));
    const QByteArray encoded = QFile::encodeName(folder);
    if (!isSafeParent(QFile::encodeName(temporary))) {
        instanceLog.error("SingleInstance: others can replace folders in the temporary folder; no socket for other launches");
        return {};
    }
    if (::mkdir(encoded.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return {};
    if (!isPrivateFolder(encoded)) {
        instanceLog.error("SingleInstance: the folder for the socket is not ours alone; no socket for other launches");
        return {};
    }
    return folder;
}

bool SingleInstance::isOurLink(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("io.solvane.app"), Qt::CaseInsensitive) == 0;
}

QUrl SingleInstance::parseLink(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    if (!isOurLink(url))
        return {};
    const qsizetype start = text.indexOf(QLatin1String("://"));
    if (start < 0 || url.host().isEmpty())
        return url;
    QString authority = text.mid(start + 3);
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    if (!authority.startsWith(QLatin1Char('['))) {
        if (const qsizetype colon = authority.lastIndexOf(QLatin1Char(':')); colon >= 0)
            authority.truncate(colon);
    }
    if (authority != url.host())
        url.setHost(QString());
    return url;
}

bool SingleInstance::forward(const QUrl &url, int timeoutMs)
{
    if (m_path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // The link may carry a sign-in code: it goes only to a Solvane of ours.
    if (!isOurs(socket.socketDescriptor())) {
        instanceLog.notice("SingleInstance: the socket's listener is another user; nothing handed over");
        socket.abort();
        return false;
    }
    const QByteArray message = url.isEmpty() ? QByteArrayLiteral("reopen\n")
                                             : QByteArrayLiteral("open ") + url.toEncoded() + '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    if (m_path.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // A socket left by a crashed run: nobody answers on it. One that
        // answers as another user is no Solvane of ours either.
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(200) && isOurs(probe.socketDescriptor()))
            return false;
        probe.abort();
        QLocalServer::removeServer(m_path);
        if (!m_server->listen(m_path))
            return false;
    }
    ::chmod(QFile::encodeName(m_path).constData(), S_IRUSR | S_IWUSR);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

bool SingleInstance::isOurs(qintptr socketDescriptor) const
{
    const std::optional<uid_t> peer = peerUser ? peerUser(socketDescriptor) : std::nullopt;
    return peer && *peer == ::getuid();
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isOurs(socket->socketDescriptor())) {
            instanceLog.notice("SingleInstance: refused a connection from another user");
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > maxMessage) {
                socket->abort();
                return;
            }
            QList<QByteArray> lines;
            while (socket->canReadLine())
                lines << socket->readLine(maxMessage).trimmed();
            // Handled after this handler returns: what a message starts may
            // run an event loop of its own, and the socket may be gone by then.
            QMetaObject::invokeMethod(
                this,
                [this, lines] {
                    for (const QByteArray &line : lines) {
                        if (line == "reopen") {
                            if (onReopen)
                                onReopen();
                        } else if (line.startsWith("open ")) {
                            const QUrl url = parseLink(QString::fromUtf8(line.mid(5)));
                            if (!url.isEmpty() && onUrl)
                                onUrl(url);
                            else
                                instanceLog.notice("SingleInstance: ignored a link that is not ours");
                        }
                    }
                },
                Qt::QueuedConnection);
        });
    }
}

} // namespace solvane
