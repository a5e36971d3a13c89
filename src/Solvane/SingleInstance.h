#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include <sys/types.h>

class QLocalServer;

namespace solvane {

// One Solvane per user: the first process listens on a socket in the user's
// runtime directory (mode 0600); a later one hands its link (or a plain
// "reopen") to it and exits. Only io.solvane.app links and "reopen" are
// accepted, and only from processes of the same user.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `socketPath` defaults to $XDG_RUNTIME_DIR/solvane.socket.
    explicit SingleInstance(QString socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Hands `url` (or a reopen, without one) to a running instance; true when
    // one took it.
    bool forward(const QUrl &url, int timeoutMs = 2000);
    // Starts listening; false when the socket cannot be made.
    bool listen();

    std::function<void(const QUrl &)> onUrl;
    std::function<void()> onReopen;
    // The user at the other end of a connection, nothing when the system
    // cannot tell; a connection from anyone but our own user is dropped
    // unread. Reads the socket's peer credentials.
    std::function<std::optional<uid_t>(qintptr socketDescriptor)> peerUser;

    QString socketPath() const { return m_path; }
    static QString defaultSocketPath();
    static bool isOurLink(const QUrl &url);
    // A link of ours from its text, or an empty URL. The URL parser lower-
    // cases host names, but links are matched on the host as written: a link
    // whose written host differs from the parsed one ("Auth-Callback") comes
    // back without a host, which no handler accepts.
    static QUrl parseLink(const QString &text);

private:
    void acceptConnection();

    QString m_path;
    QLocalServer *m_server = nullptr;
};

} // namespace solvane
