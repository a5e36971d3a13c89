#pragma once

#include "LocalBackend.h"

#include <QJsonObject>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace backendtest {

using solvane::test::LocalBackend;
using nlohmann::json;

inline const QList<QPair<QByteArray, QByteArray>> kVersioned = {{"X-Supabase-Api-Version", "2024-01-01"}};

inline json body(const LocalBackend::Reply &reply)
{
    return json::parse(reply.body.toStdString(), nullptr, false);
}

inline LocalBackend::Reply post(const LocalBackend &backend, const QString &path, const json &payload,
                                const QString &bearer = {},
                                const QList<QPair<QByteArray, QByteArray>> &headers = kVersioned)
{
    return backend.send("POST", path, QByteArray::fromStdString(payload.dump()), bearer, headers);
}

// Error code of an auth reply in either shape.
inline std::string errorCode(const LocalBackend::Reply &reply)
{
    const auto b = body(reply);
    if (b.contains("error_code"))
        return b["error_code"];
    if (b.contains("code") && b["code"].is_string())
        return b["code"];
    if (b.contains("error") && b["error"].is_string())
        return b["error"];
    return {};
}

// A streamed reply read as it arrives: the "data: " payloads in order and how
// many separate reads delivered them.
struct EventStream {
    int status = 0;
    std::string contentType;
    std::string raw;
    std::vector<std::string> payloads;
    int reads = 0;
    std::string text() const
    {
        std::string out;
        for (const auto &p : payloads) {
            if (p == "[DONE]")
                continue;
            const auto chunk = json::parse(p, nullptr, false);
            if (chunk.is_object() && chunk.contains("choices") && !chunk["choices"].empty()
                && chunk["choices"][0]["delta"].contains("content"))
                out += chunk["choices"][0]["delta"]["content"].get<std::string>();
        }
        return out;
    }
};

inline EventStream stream(const LocalBackend &backend, const json &payload, const QString &bearer)
{
    EventStream out;
    httplib::Client client("127.0.0.1", backend.port());
    client.set_read_timeout(60);
    httplib::Request req;
    req.method = "POST";
    req.path = "/functions/v1/ai-proxy";
    req.headers = {{"apikey", backend.publishableKey().toStdString()},
                   {"Authorization", "Bearer " + bearer.toStdString()},
                   {"Content-Type", "application/json"}};
    req.body = payload.dump();
    req.response_handler = [&out](const httplib::Response &res) {
        out.status = res.status;
        out.contentType = res.get_header_value("Content-Type");
        return true;
    };
    req.content_receiver = [&out](const char *data, size_t length, uint64_t, uint64_t) {
        ++out.reads;
        out.raw.append(data, length);
        return true;
    };
    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    client.send(req, res, error);
    if (out.raw.empty())
        out.raw = res.body;
    std::size_t start = 0;
    while (start < out.raw.size()) {
        auto end = out.raw.find('\n', start);
        if (end == std::string::npos)
            end = out.raw.size();
        const std::string line = out.raw.substr(start, end - start);
        if (line.rfind("data: ", 0) == 0)
            out.payloads.push_back(line.substr(6));
        start = end + 1;
    }
    return out;
}

} // namespace backendtest
