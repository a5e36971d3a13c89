#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Client;
} // namespace httplib

namespace backend {

// Forwards a chat completion to an OpenAI-compatible endpoint with
// "stream": true and hands its server-sent events back as they arrive.
class LlmRelay {
public:
    // The upstream stream as it arrives, shared between the thread that reads
    // it and the reply that writes it out.
    struct Stream {
        std::mutex mutex;
        std::condition_variable changed;
        int status = 0;          // upstream status once known; -1 when the request failed
        bool finished = false;   // the upstream body ended (or failed)
        bool failed = false;     // it ended with an error
        bool cancelled = false;  // our client went away, or the reply ran out of time
        // The error code the client reads when it failed: "provider_failed",
        // or "provider_line_too_long" when a line went past kMaxLineBytes.
        std::string failure;
        std::deque<std::string> payloads; // "data: " payloads in order, "[DONE]" left out
        // Stops reading the upstream reply and closes its connection at once.
        void cancel();

    private:
        friend class LlmRelay;
        httplib::Client *upstream = nullptr; // while the request runs; guarded by mutex
    };

    // The longest line of the upstream reply taken; a longer one ends the
    // reply with "provider_line_too_long".
    static constexpr std::size_t kMaxLineBytes = 256 * 1024;

    LlmRelay(std::string url, std::string model, std::string apiKey);
    bool enabled() const { return !m_url.empty(); }

    // Starts the upstream request on its own thread.
    std::shared_ptr<Stream> start(const nlohmann::json &messages) const;

private:
    std::string m_url;
    std::string m_model;
    std::string m_apiKey;
};

} // namespace backend
