/*
 * Runs one streaming chat-completion request per start call on a detached thread, which fills a
 * shared Stream. A reader takes that Stream's mutex and waits on `changed`. The thread records the
 * upstream status as soon as the headers arrive, then splits the body into lines and queues each
 * "data:" payload. It marks the stream finished on every way out. cancel may be called from
 * another thread at any time: it sets the flag and stops the client through the `upstream`
 * pointer, and each receiver callback checks that flag.
 */
#include "LlmRelay.h"

#include <httplib.h>

#include <cstring>
#include <thread>

namespace backend {

LlmRelay::LlmRelay(std::string url, std::string model, std::string apiKey)
    : m_url(std::move(url))
    , m_model(std::move(model))
    , m_apiKey(std::move(apiKey))
{
}

void LlmRelay::Stream::cancel()
{
    // Holding the mutex across stop() keeps the worker from clearing `upstream` in finish, and
    // leaving the scope that owns the client, between the check and the call.
    std::lock_guard lock(mutex);
    cancelled = true;
    if (upstream)
        upstream->stop();
    changed.notify_all();
}

std::shared_ptr<LlmRelay::Stream> LlmRelay::start(const nlohmann::json &messages) const
{
    auto stream = std::make_shared<Stream>();
    // scheme://host[:port] and the path, which defaults to the usual one.
    const auto schemeEnd = m_url.find("://");
    const auto pathStart = m_url.find('/', schemeEnd == std::string::npos ? 0 : schemeEnd + 3);
    const std::string origin = m_url.substr(0, pathStart);
    std::string path = pathStart == std::string::npos ? std::string() : m_url.substr(pathStart);
    if (path.empty() || path == "/")
        path = "/v1/chat/completions";
    else if (path.size() < 17 || path.compare(path.size() - 17, 17, "/chat/completions") != 0)
        path += (path.back() == '/' ? "" : "/") + std::string("chat/completions");

    // An empty model is sent as "default".
    nlohmann::json body = {{"model", m_model.empty() ? std::string("default") : m_model},
                           {"stream", true},
                           {"messages", messages}};
    // Captures are by value: the shared_ptr keeps the Stream alive after the caller drops its
    // copy, and start returns without waiting for the request.
    std::thread([stream, origin, path, body = body.dump(), key = m_apiKey] {
        httplib::Client client(origin);
        // A status already stored by the response handler wins over the one passed here, so a 500
        // stays 500. The code "provider_line_too_long" is kept over "provider_failed". `upstream`
        // is cleared before the client goes out of scope.
        auto finish = [&stream](bool failed, int status) {
            std::lock_guard lock(stream->mutex);
            if (stream->status == 0)
                stream->status = status;
            stream->finished = true;
            stream->failed = failed;
            if (failed && stream->failure.empty())
                stream->failure = "provider_failed";
            stream->upstream = nullptr;
            stream->changed.notify_all();
        };
        client.set_connection_timeout(10);
        client.set_read_timeout(60);
        {
            std::lock_guard lock(stream->mutex);
            if (stream->cancelled)
                return finish(true, -1);
            stream->upstream = &client;
        }
        httplib::Headers headers = {{"Accept", "text/event-stream"}};
        if (!key.empty())
            headers.emplace("Authorization", "Bearer " + key);
        std::string pending;
        bool sawDone = false;
        httplib::Request req;
        req.method = "POST";
        req.path = path;
        req.headers = headers;
        req.body = body;
        req.set_header("Content-Type", "application/json");
        // Returning false aborts the body on a non-200 status or a cancel; the status is still
        // stored for the reader.
        req.response_handler = [&stream](const httplib::Response &response) {
            std::lock_guard lock(stream->mutex);
            stream->status = response.status;
            stream->changed.notify_all();
            return response.status == 200 && !stream->cancelled;
        };
        // A line without end (or one too long to be a reply's event) ends
        // the reply instead of growing without bound.
        const auto lineTooLong = [&stream] {
            std::lock_guard lock(stream->mutex);
            stream->failure = "provider_line_too_long";
            return false;
        };
        // Chunks can split lines, so `pending` holds the unfinished tail. The +1 leaves room for a
        // '\r' before '\n', so a CRLF line of exactly kMaxLineBytes is accepted. A chunk without a
        // newline that would push the tail past that is refused before it is appended.
        req.content_receiver = [&](const char *data, size_t length, uint64_t, uint64_t) {
            if (pending.size() + length > kMaxLineBytes + 1 && !std::memchr(data, '\n', length))
                return lineTooLong();
            pending.append(data, length);
            std::size_t lineEnd;
            while ((lineEnd = pending.find('\n')) != std::string::npos) {
                if (lineEnd > kMaxLineBytes + 1)
                    return lineTooLong();
                std::string line = pending.substr(0, lineEnd);
                pending.erase(0, lineEnd + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                // "event:", "id:", comment and blank lines are dropped.
                if (line.rfind("data:", 0) != 0)
                    continue;
                // For example, "data: {...}" becomes "{...}"; only one leading space is removed.
                std::string payload = line.substr(5);
                if (!payload.empty() && payload.front() == ' ')
                    payload.erase(0, 1);
                if (payload == "[DONE]") {
                    sawDone = true;
                    continue;
                }
                // An upstream error object becomes the error code the client reads.
                const auto parsed = nlohmann::json::parse(payload, nullptr, false);
                // For example, {"error":{"message":"x"}} becomes {"error":"provider_failed"},
                // while a string or null "error" passes through unchanged.
                if (parsed.is_object() && parsed.contains("error") && !parsed["error"].is_null()
                    && !parsed["error"].is_string())
                    payload = R"({"error":"provider_failed"})";
                std::lock_guard lock(stream->mutex);
                stream->payloads.push_back(std::move(payload));
                stream->changed.notify_all();
            }
            // This checks the tail that has no newline yet, after the complete lines have been
            // taken out.
            if (pending.size() > kMaxLineBytes + 1)
                return lineTooLong();
            std::lock_guard lock(stream->mutex);
            return !stream->cancelled;
        };
        httplib::Response response;
        httplib::Error error = httplib::Error::Success;
        const bool ok = client.send(req, response, error);
        // A transport failure before any headers reports -1. Otherwise finish keeps the status
        // that is already stored.
        if (!ok || response.status != 200)
            return finish(true, ok ? response.status : -1);
        (void)sawDone;
        finish(false, 200);
    }).detach();
    return stream;
}

} // namespace backend
