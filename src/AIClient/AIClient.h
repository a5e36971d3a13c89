#pragma once

#include "AIClient/AIClientError.h"
#include "AIClient/AIStreaming.h"
#include "AIClient/AccessTokenProvider.h"
#include "Foundation/Clock.h"
#include "Masking/Masker.h"
#include "Masking/MaskingPolicy.h"
#include "Platform/Http/HttpClient.h"

#include <QUrl>
#include <functional>
#include <memory>

namespace solvane {

// Sends one request to the AI proxy per completion and streams the reply
// back restored. The request text, the selection and the captured window's
// application name and title are masked together before they leave; one overall time limit covers masking, the token, the
// request and the whole reply; a refused token is refreshed once.
//
// Holds only constants: completions are independent and may overlap, and
// each one keeps what it needs alive, so the client may go away before them.
class AIClient final : public AIStreaming
{
public:
    // The policy in force, asked once per completion.
    using PolicyProvider = std::function<MaskingPolicy()>;

    AIClient(std::shared_ptr<HttpClient> session, QUrl endpoint, QString anonKey, Duration timeout,
             std::shared_ptr<AccessTokenProvider> tokenProvider, std::shared_ptr<const Masker> masker,
             PolicyProvider maskingPolicy, std::shared_ptr<Clock> clock);

    // The AI proxy of the local development backend.
    static QUrl defaultEndpoint();
    static QString defaultAnonKey();

    AIReplyStream complete(const CompletionRequest &request) override;

    // Joins the request text and the selection for masking; a separator no
    // one types (line feed, U+E000, line feed).
    static QString selectionSeparator();

    // The failure of a 429 reply from its quota body; never fails itself.
    static AIClientError parseQuota(const QString &body);
    // A load failure: lost connectivity is `offline`, a load its caller
    // cancelled is `canceled`, anything else `network`.
    static AIClientError mapURLError(const HttpError &error);

    static constexpr Duration requestTimeout() { return std::chrono::seconds(60); }
    static constexpr qsizetype errorBodyLimit = 4096;
    // The most reply text (UTF-8 bytes) a completion takes, far beyond any
    // field: a longer reply fails as a whole and nothing more is read.
    static constexpr qsizetype replyLimit = 1024 * 1024;
    // The longest event line held while it arrives: one delta of the whole
    // reply, escaped.
    static constexpr qsizetype eventLineLimit = 8 * replyLimit;
    // The most bytes a completion's event stream may bring, events and all;
    // the stream is read as it arrives, so this much is never held at once.
    static constexpr qsizetype streamLimit = 4 * eventLineLimit;

private:
    struct Run;
    static QCoro::Task<void> runRequest(std::shared_ptr<Run> run);
    static QCoro::Task<void> runTimer(std::shared_ptr<Run> run);
    static QCoro::Task<void> streamReply(std::shared_ptr<Run> run, HttpResponse &response);
    static QCoro::Task<QString> drainBody(HttpResponse &response);
    static AIClientError mapError(int status, const QString &body);
    static std::optional<QString> friendlyMessage(const QString &body);

    std::shared_ptr<HttpClient> m_session;
    QUrl m_endpoint;
    QString m_anonKey;
    Duration m_timeout;
    std::shared_ptr<AccessTokenProvider> m_tokenProvider;
    std::shared_ptr<const Masker> m_masker;
    PolicyProvider m_maskingPolicy;
    std::shared_ptr<Clock> m_clock;
};

} // namespace solvane
