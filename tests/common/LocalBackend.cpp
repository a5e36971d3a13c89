/*
 * Runs the local backend as a child process and talks to it over HTTP for tests. start() launches
 * the executable with its own --port and --data options, writes its standard error to a log file,
 * polls that file for the "listening on" line to learn the port, then reads the URL, publishable
 * key and admin key from the data folder. isRunning() needs all of these. send() is the one HTTP
 * path: it adds the apikey and bearer headers, and mailbox, consent, clock, sign-up, sign-in,
 * refresh and billing helpers are built on it. Before start finds a port, every request gives
 * status 0.
 */
#include "LocalBackend.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUrlQuery>
#include <QUuid>

#include <httplib.h>

namespace solvane::test {

namespace {

// Bounds three waits: the process start, the search for the listening line, and restart's retry
// loop.
constexpr int kStartTimeoutMs = 15000;

// The log stays in the temporary folder for the object's lifetime, and start appends to it, so
// output from earlier runs stays in the file.
QString logPath(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("server.log"));
}

} // namespace

QByteArray LocalBackend::Reply::header(const QByteArray &name) const
{
    // Compares names without case and returns the first match, or an empty array when the header
    // is absent.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QString LocalBackend::executablePath()
{
    // The path comes from the SOLVANE_LOCAL_BACKEND_PATH macro, which the build defines.
    return QStringLiteral(SOLVANE_LOCAL_BACKEND_PATH);
}

LocalBackend::LocalBackend(const QStringList &extraArguments, FailureForms failureForms)
    : m_failureForms(failureForms)
{
    // Without a temporary folder nothing starts: the port stays 0, isRunning() is false and
    // restart() refuses.
    if (!m_dataDir.isValid())
        return;
    // A "--data DIR" among the extra arguments replaces the temporary data
    // folder (the server takes the last one given).
    m_serverData = m_dataDir.filePath(QStringLiteral("data"));
    // The last occurrence wins, as it does for the server: {"--data","a","--data","b"} uses "b". A
    // trailing "--data" with no value keeps the temporary folder.
    const auto given = extraArguments.lastIndexOf(QStringLiteral("--data"));
    if (given >= 0 && given + 1 < extraArguments.size())
        m_serverData = extraArguments.at(given + 1);
    m_extraArguments = extraArguments;
    // A "--port N" among them asks for that port; otherwise a free one.
    const auto port = extraArguments.lastIndexOf(QStringLiteral("--port"));
    // A value that is not a number converts to 0, and 0 asks the server for a free port.
    start(port >= 0 && port + 1 < extraArguments.size() ? extraArguments.at(port + 1).toInt() : 0);
}

void LocalBackend::start(int port)
{
    // Each start gets a new process object, and replacing the pointer destroys the previous one.
    m_process = std::make_unique<QProcess>();
    // These are cleared first so that isRunning() stays false until this start has found its own
    // port and keys.
    m_port = 0;
    m_url.clear();
    m_publishableKey.clear();
    m_adminKey.clear();
    // The server's log goes to a file so a test that never runs the event
    // loop cannot stall it on a full pipe.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(logPath(m_dataDir), QIODevice::Append);
    QStringList arguments = m_extraArguments;
    // Every --port/--data pair is removed from the extras because start prepends its own. The
    // min(2, ...) also drops an option that has no value: ["--llm-url","u","--port"] becomes
    // ["--llm-url","u"].
    for (const QString &option : {QStringLiteral("--port"), QStringLiteral("--data")})
        for (qsizetype at; (at = arguments.indexOf(option)) >= 0;)
            arguments.remove(at, std::min<qsizetype>(2, arguments.size() - at));
    arguments.prepend(m_serverData);
    arguments.prepend(QStringLiteral("--data"));
    arguments.prepend(QString::number(port));
    arguments.prepend(QStringLiteral("--port"));
    if (m_failureForms == FailureForms::On)
        arguments << QStringLiteral("--test-failure-forms");
    // Only text appended after this offset is searched, so after a restart the previous run's
    // "listening on" line is not mistaken for the new one.
    const qsizetype logStart = log().size();
    m_process->start(executablePath(), arguments);
    if (!m_process->waitForStarted(kStartTimeoutMs))
        return;

    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:(\\d+))"));
    QElapsedTimer timer;
    timer.start();
    // The loop sleeps and rereads the file instead of running the event loop. It gives up early if
    // the process exits.
    while (timer.elapsed() < kStartTimeoutMs && m_process->state() == QProcess::Running) {
        const auto match = listening.match(log().mid(logStart));
        if (match.hasMatch()) {
            m_port = match.captured(2).toInt();
            break;
        }
        QThread::msleep(20);
    }
    // With no listening line in time, the keys stay empty and the process is left as it is.
    if (m_port == 0)
        return;
    // Only the first port found is kept, so a restart goes back to the address clients were given.
    if (m_firstPort == 0)
        m_firstPort = m_port;
    // If config.json or admin-key is missing, the matching fields stay empty and isRunning()
    // reports false.
    QFile config(m_serverData + QStringLiteral("/config.json"));
    if (config.open(QIODevice::ReadOnly)) {
        const auto object = QJsonDocument::fromJson(config.readAll()).object();
        m_url = object.value(QStringLiteral("url")).toString();
        m_publishableKey = object.value(QStringLiteral("publishable_key")).toString();
    }
    QFile adminKey(m_serverData + QStringLiteral("/admin-key"));
    if (adminKey.open(QIODevice::ReadOnly))
        m_adminKey = QString::fromUtf8(adminKey.readAll());
}

void LocalBackend::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // The server gets a polite termination first and is killed only if it has not exited
        // within five seconds.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
}

bool LocalBackend::restart()
{
    stop();
    // Restart needs a port from an earlier successful start and the same data folder.
    if (m_firstPort == 0 || !m_dataDir.isValid())
        return false;
    // The port can sit in TIME_WAIT for a moment after the old server closed.
    QElapsedTimer timer;
    timer.start();
    do {
        // Each attempt goes through start again. A failed attempt is stopped before the next try,
        // which comes 100 ms later.
        start(m_firstPort);
        if (isRunning())
            return true;
        stop();
        QThread::msleep(100);
    } while (timer.elapsed() < kStartTimeoutMs);
    return false;
}

LocalBackend::~LocalBackend()
{
    stop();
}

bool LocalBackend::isRunning() const
{
    // The process must be running, and the port and both keys must have been read.
    return m_process && m_process->state() == QProcess::Running && m_port != 0 && !m_publishableKey.isEmpty()
        && !m_adminKey.isEmpty();
}

qint64 LocalBackend::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QString LocalBackend::log() const
{
    QFile file(logPath(m_dataDir));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

LocalBackend::Reply LocalBackend::send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body,
                                       const QString &bearer, const QList<QPair<QByteArray, QByteArray>> &headers) const
{
    Reply reply;
    // Before a port is known, the request is not attempted and the status stays 0.
    if (m_port == 0)
        return reply;
    httplib::Client client("127.0.0.1", m_port);
    // Responses have 30 seconds to arrive.
    client.set_read_timeout(30);
    httplib::Request req;
    req.method = method.toStdString();
    req.path = pathAndQuery.toStdString();
    bool haveKey = false;
    bool haveType = false;
    // Caller headers go in first. haveKey and haveType keep the default apikey and Content-Type
    // from being added next to the caller's own, since emplace would add a second entry.
    for (const auto &[name, value] : headers) {
        req.headers.emplace(name.toStdString(), value.toStdString());
        haveKey = haveKey || name.compare("apikey", Qt::CaseInsensitive) == 0;
        haveType = haveType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    if (!haveKey)
        req.headers.emplace("apikey", m_publishableKey.toStdString());
    if (!bearer.isEmpty())
        req.headers.emplace("Authorization", "Bearer " + bearer.toStdString());
    // A body without an explicit type is sent as JSON. A request with no body gets no
    // Content-Type.
    if (!body.isEmpty()) {
        req.body = body.toStdString();
        if (!haveType)
            req.headers.emplace("Content-Type", "application/json");
    }
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    // A connection or transport failure returns the empty reply with status 0.
    if (!client.send(req, res, error))
        return reply;
    reply.status = res.status;
    reply.body = QByteArray::fromStdString(res.body);
    for (const auto &[name, value] : res.headers)
        reply.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    return reply;
}

QJsonArray LocalBackend::mailbox(const QString &email) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("email"), QString::fromLatin1(QUrl::toPercentEncoding(email)));
    const auto reply = send("GET", QStringLiteral("/_local/mailbox?") + query.toString(QUrl::FullyEncoded), {}, m_adminKey);
    // A reply that is not a JSON array, such as an error, parses to an empty array.
    return QJsonDocument::fromJson(reply.body).array();
}

QJsonArray LocalBackend::aiProxyRequests(const QString &email) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("email"), QString::fromLatin1(QUrl::toPercentEncoding(email)));
    const auto reply =
        send("GET", QStringLiteral("/_local/ai-proxy/requests?") + query.toString(QUrl::FullyEncoded), {}, m_adminKey);
    return QJsonDocument::fromJson(reply.body).array();
}

LocalBackend::Reply LocalBackend::consent(const QString &state, const QString &email) const
{
    const QList<QPair<QByteArray, QByteArray>> form = {{"Content-Type", "application/x-www-form-urlencoded"}};
    const QByteArray stateField = "state=" + QUrl::toPercentEncoding(state);
    const auto chosen = send("POST", QStringLiteral("/_local/google-consent"),
                             stateField + "&email=" + QUrl::toPercentEncoding(email) + "&action=allow", {}, form);
    const QJsonArray mails = mailbox(email);
    // The first post submits the address and must redirect with 303. The newest mailed code then
    // completes the verify step. If the first step fails or no mail arrived, its reply is returned
    // instead.
    if (chosen.status != 303 || mails.isEmpty())
        return chosen;
    const QString code = mails.last().toObject().value(QStringLiteral("code")).toString();
    return send("POST", QStringLiteral("/_local/google-consent"),
                stateField + "&code=" + QUrl::toPercentEncoding(code) + "&action=verify", {}, form);
}

bool LocalBackend::advanceClock(std::chrono::milliseconds by) const
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("advance_ms"), qint64(by.count())}})
                                .toJson(QJsonDocument::Compact);
    // This counts as success only on status 200, which the server gives when it runs with
    // "--test-clock".
    return send("POST", QStringLiteral("/_local/clock"), body, m_adminKey).status == 200;
}

namespace {

std::optional<LocalBackend::User> userFromSession(const LocalBackend::Reply &reply, const QString &password)
{
    // A non-200 status, or a session missing the access token, refresh token or user id, gives
    // nothing. The password is carried along so that later refreshes keep it.
    if (reply.status != 200)
        return std::nullopt;
    const auto session = QJsonDocument::fromJson(reply.body).object();
    LocalBackend::User user;
    user.accessToken = session.value(QStringLiteral("access_token")).toString();
    user.refreshToken = session.value(QStringLiteral("refresh_token")).toString();
    user.id = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
    user.email = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString();
    user.password = password;
    if (user.accessToken.isEmpty() || user.refreshToken.isEmpty() || user.id.isEmpty())
        return std::nullopt;
    return user;
}

} // namespace

std::optional<LocalBackend::User> LocalBackend::createConfirmedUser(const QString &email, const QString &password)
{
    static QAtomicInt counter;
    const QString address = email.isEmpty()
        ? QStringLiteral("user%1-%2@example.com")
              .arg(counter.fetchAndAddRelaxed(1))
              .arg(QUuid::createUuid().toString(QUuid::Id128).left(8))
        : email;
    // An empty password falls back to a fixed one, which is returned in the User.
    const QString secret = password.isEmpty() ? QStringLiteral("correct horse battery") : password;
    const QByteArray signUp = QJsonDocument(QJsonObject{{QStringLiteral("email"), address},
                                                        {QStringLiteral("password"), secret}})
                                  .toJson(QJsonDocument::Compact);
    // Sign-up must give 200. The code is then taken from the newest mail to the address.
    if (send("POST", QStringLiteral("/auth/v1/signup"), signUp).status != 200)
        return std::nullopt;
    const auto mails = mailbox(address);
    if (mails.isEmpty())
        return std::nullopt;
    const QString code = mails.last().toObject().value(QStringLiteral("code")).toString();
    const QByteArray verify = QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("email")},
                                                        {QStringLiteral("email"), address},
                                                        {QStringLiteral("token"), code}})
                                  .toJson(QJsonDocument::Compact);
    return userFromSession(send("POST", QStringLiteral("/auth/v1/verify"), verify), secret);
}

std::optional<LocalBackend::User> LocalBackend::signIn(const QString &email, const QString &password)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                      {QStringLiteral("password"), password}})
                                .toJson(QJsonDocument::Compact);
    // A wrong password or an unconfirmed user gives a non-200 status, so the result is nothing.
    return userFromSession(send("POST", QStringLiteral("/auth/v1/token?grant_type=password"), body), password);
}

} // namespace solvane::test

namespace solvane::test {

std::optional<LocalBackend::User> LocalBackend::refresh(const User &user)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), user.refreshToken}})
                                .toJson(QJsonDocument::Compact);
    // The new session replaces both tokens, and the password is copied over from the old user.
    return userFromSession(send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), body), user.password);
}

QByteArray LocalBackend::submitBillingPage(const QUrl &page, const QString &action) const
{
    // Only the path and query of the page are used. The request always goes to this server,
    // whatever host the address names.
    const Reply shown = send("GET", page.path() + QLatin1Char('?') + page.query(QUrl::FullyEncoded));
    const QString html = QString::fromUtf8(shown.body);
    const auto form = QRegularExpression(QStringLiteral(R"re(<form method="post" action="([^"]+)">)re")).match(html);
    const auto session = QRegularExpression(QStringLiteral(R"re(name="session" value="([^"]*)")re")).match(html);
    // The page must load with 200 and hold the post form, its hidden session field and a button
    // with the requested value.
    if (shown.status != 200 || !form.hasMatch() || !session.hasMatch()
        || !html.contains(QStringLiteral("value=\"%1\"").arg(action)))
        return {};
    QUrlQuery fields;
    fields.addQueryItem(QStringLiteral("session"), session.captured(1));
    fields.addQueryItem(QStringLiteral("action"), action);
    const Reply posted = send("POST", form.captured(1), fields.toString(QUrl::FullyEncoded).toUtf8(), {},
                              {{"Content-Type", "application/x-www-form-urlencoded"}});
    // Only a 3xx reply yields the Location header. Any other status gives an empty array.
    return posted.status / 100 == 3 ? posted.header("Location") : QByteArray();
}

} // namespace solvane::test
