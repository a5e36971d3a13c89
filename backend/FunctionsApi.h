#pragma once

#include "BackendContext.h"
#include "Routes.h"
#include "LlmRelay.h"
#include "Transcriber.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace backend {

class AuthApi;

// The edge functions under /functions/v1: the AI proxy, transcription, the
// three billing functions and account deletion.
class FunctionsApi {
public:
    // Account deletion asks the proof of `auth`'s password change.
    FunctionsApi(BackendContext &context, AuthApi &auth);
    void install(Routes &routes);

private:
    bool requireUser(const httplib::Request &req, httplib::Response &res, Caller &caller);
    void aiProxy(const httplib::Request &req, httplib::Response &res);
    void transcribe(const httplib::Request &req, httplib::Response &res);
    void stripePrice(const httplib::Request &req, httplib::Response &res);
    void stripeCheckout(const httplib::Request &req, httplib::Response &res);
    void stripePortal(const httplib::Request &req, httplib::Response &res);
    void deleteAccount(const httplib::Request &req, httplib::Response &res);

    void quotaExceeded(httplib::Response &res, const QuotaState &quota);
    // Streams the reply pieces as chat-completion chunks, then [DONE].
    void streamPieces(httplib::Response &res, std::vector<std::string> pieces, int totalMilliseconds);
    void relay(httplib::Response &res, const Caller &caller, const nlohmann::json &body);
    std::string systemPrompt(const Caller &caller, const std::string &mode);
    bool emptyOrJsonBody(const httplib::Request &req, httplib::Response &res);

    BackendContext &m_context;
    AuthApi &m_auth;
    LlmRelay m_relay;
    Transcriber m_transcriber;
};

} // namespace backend
