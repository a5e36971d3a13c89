#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

class QProcess;

namespace solvane::test {

// Runs the built local backend for a test: a free port on 127.0.0.1, a fresh
// data folder, stopped when the object goes away.
//
//   solvane::test::LocalBackend backend;
//   ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
//   auto user = backend.createConfirmedUser();       // sign-up + mailbox code + verify
//   ASSERT_TRUE(user);
//   // backend.url() is the project URL ("http://127.0.0.1:PORT"), backend.publishableKey()
//   // the "apikey"; user->accessToken / user->refreshToken / user->id / user->email.
//   auto sent = backend.aiProxyRequests(user->email);  // bodies the AI proxy received, oldest first
//
// The AI proxy answers with a deterministic local writer; an intent holding
// "local-fail:CODE" (401, 402, 403, 429, 500, empty, drop-tokens, slow) makes
// it answer that failure. The fixture starts the server with
// --test-failure-forms for that (FailureForms::Off starts it as real use does).
// Link the target SolvaneLocalBackendFixture.
class LocalBackend {
public:
    struct User {
        QString id;
        QString email;
        QString password;
        QString accessToken;
        QString refreshToken;
    };

    struct Reply {
        int status = 0; // 0 when the request could not be made
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray header(const QByteArray &name) const;
    };

    enum class FailureForms { On, Off };

    // Extra command-line arguments go to the server (for example --llm-url URL;
    // --data DIR runs it on an existing data folder instead of a fresh one;
    // --port N asks for a fixed port instead of a free one).
    explicit LocalBackend(const QStringList &extraArguments = {}, FailureForms failureForms = FailureForms::On);
    ~LocalBackend();
    LocalBackend(const LocalBackend &) = delete;
    LocalBackend &operator=(const LocalBackend &) = delete;

    bool isRunning() const;
    // Stops the server (a backend that went away).
    void stop();
    // Stops the server if it runs and starts it again on the port it first
    // got and the same data, so clients configured with its URL reach it
    // again; false when it did not come back.
    bool restart();
    QString url() const { return m_url; }
    QString publishableKey() const { return m_publishableKey; }
    // The secret the mailbox, the request log and the test controls ask for
    // as the bearer token (read from the data folder once the server is up).
    QString adminKey() const { return m_adminKey; }
    int port() const { return m_port; }
    // The server process, for tests that pause it (0 when it is not running).
    qint64 processId() const;
    // The server's data folder (database, keys, config.json).
    QString dataDir() const { return m_serverData; }
    // Everything the server wrote to standard error so far.
    QString log() const;
    static QString executablePath();

    // Signs up (a unique address when none is given), reads the code from the
    // mailbox, verifies it and returns the session's user and tokens.
    std::optional<User> createConfirmedUser(const QString &email = {}, const QString &password = {});
    // Password sign-in of a confirmed user.
    std::optional<User> signIn(const QString &email, const QString &password);
    // Exchanges the user's refresh token for a new session (the refresh token
    // rotates); nothing when the server refuses it.
    std::optional<User> refresh(const User &user);
    // The mails sent to an address: {"to","subject","code","link","sent_at"}, oldest first
    // (read with the admin key).
    QJsonArray mailbox(const QString &email) const;
    // What the AI proxy received for a user: {"received_at","body"}, oldest first.
    QJsonArray aiProxyRequests(const QString &email) const;

    // Goes through the local sign-in consent page (the state of its address)
    // as its user would: the address, then the code mailed to it. Gives the
    // page's last reply: a redirect to the sign-in's callback when all went well.
    Reply consent(const QString &state, const QString &email) const;

    // Moves the server's clock forward. The server must run with "--test-clock"
    // among the extra arguments: its time then stands still until moved, so a
    // test jumps over an interval or deadline instead of waiting for it.
    bool advanceClock(std::chrono::milliseconds by) const;

    // Opens a checkout or billing-portal page (an address the server gave)
    // as a browser would and submits its form with the button whose value is
    // `action` ("pay", "cancel", "cancel-plan", "back"); gives the address it
    // was sent on to, empty when the page held no such form.
    QByteArray submitBillingPage(const QUrl &page, const QString &action) const;

    // One plain HTTP request to the server. "apikey" is added unless given;
    // a bearer token, when not empty, becomes the Authorization header.
    Reply send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
               const QString &bearer = {}, const QList<QPair<QByteArray, QByteArray>> &headers = {}) const;

private:
    void start(int port);

    QTemporaryDir m_dataDir;
    QStringList m_extraArguments;
    FailureForms m_failureForms = FailureForms::On;
    int m_firstPort = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_serverData;
    QString m_url;
    QString m_publishableKey;
    QString m_adminKey;
    int m_port = 0;
};

} // namespace solvane::test
