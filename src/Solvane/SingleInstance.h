#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include <sys/types.h>

class QLocalServer;

namespace solvane {

// One Solvane per user: the first process listens on a socket in a folder of
// the user's alone (mode 0600); a later one hands its link (or a plain
// "reopen") to it and exits. Only io.solvane.app links and "reopen" are
// accepted, and only from processes of the same user; a link is handed only
// to a listener of the same user.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `socketPath` defaults to `defaultSocketPath()`; an empty one (no
    // private folder) neither forwards nor listens.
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
    // unread, and a listener of anyone else is handed nothing. Reads the
    // socket's peer credentials.
    std::function<std::optional<uid_t>(qintptr socketDescriptor)> peerUser;

    QString socketPath() const { return m_path; }
    // solvane.socket in `privateRuntimeFolder()`; empty when there is none.
    static QString defaultSocketPath();
    // $XDG_RUNTIME_DIR when it is the user's alone (ours, mode 0700), else
    // solvane-UID in the temporary folder, made 0700 and checked; empty when
    // that folder is someone else's or open to others.
    static QString privateRuntimeFolder();
    static bool isOurLink(const QUrl &url);
    // A link of ours from its text, or an empty URL. The URL parser lower-
    // cases host names, but links are matched on the host as written: a link
    // whose written host differs from the parsed one ("Auth-Callback") comes
    // back without a host, which no handler accepts.
    static QUrl parseLink(const QString &text);

private:
    void acceptConnection();
    bool isOurs(qintptr socketDescriptor) const;

    QString m_path;
    QLocalServer *m_server = nullptr;
};

} // namespace solvane
