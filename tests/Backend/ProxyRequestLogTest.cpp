// The AI proxy's request log in memory: its bounds and what an entry keeps.
#include "ProxyRequestLog.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <string>

namespace {

using backend::ProxyRequestLog;
using nlohmann::json;

std::vector<std::string> intents(const ProxyRequestLog &log, const std::string &email)
{
    std::vector<std::string> out;
    for (const auto &entry : log.entries(email))
        out.push_back(json::parse(*entry)["body"]["intent"]);
    return out;
}

TEST(ProxyRequestLog, BoundedPerUserAndInBytesOldestFirst)
{
    const std::string padding(200, 'x');
    auto body = [&](const std::string &intent) { return json{{"mode", "ask_text"}, {"intent", intent}, {"selection", padding}}; };
    const std::size_t entryBytes = json{{"received_at", "2026-01-01T00:00:00Z"}, {"body", body("a1")}}.dump().size();
    // Room for five entries in all, three per user.
    ProxyRequestLog log(entryBytes * 5 + entryBytes / 2, 3);

    for (const char *intent : {"a1", "a2", "a3", "a4"})
        log.record("a@example.com", "2026-01-01T00:00:00Z", body(intent));
    EXPECT_EQ(intents(log, "a@example.com"), (std::vector<std::string>{"a2", "a3", "a4"})) << "the user's oldest went";
    EXPECT_EQ(intents(log, "A@Example.COM"), intents(log, "a@example.com")) << "addresses match in any case";

    for (const char *intent : {"b1", "b2", "b3"})
        log.record("b@example.com", "2026-01-01T00:00:00Z", body(intent));
    // Six entries do not fit: the oldest of all (a2) went, whoever it was.
    EXPECT_EQ(intents(log, "a@example.com"), (std::vector<std::string>{"a3", "a4"}));
    EXPECT_EQ(intents(log, "b@example.com"), (std::vector<std::string>{"b1", "b2", "b3"}));
    EXPECT_EQ(log.size(), 5u);
    EXPECT_LE(log.bytes(), entryBytes * 5 + entryBytes / 2);

    // Entries dropped for a user's limit are not counted twice when the
    // bytes run out later.
    for (const char *intent : {"b4", "b5", "b6", "b7"})
        log.record("b@example.com", "2026-01-01T00:00:00Z", body(intent));
    EXPECT_EQ(intents(log, "a@example.com"), (std::vector<std::string>{"a3", "a4"}));
    EXPECT_EQ(intents(log, "b@example.com"), (std::vector<std::string>{"b5", "b6", "b7"}));
    log.record("c@example.com", "2026-01-01T00:00:00Z", body("c1"));
    EXPECT_EQ(intents(log, "a@example.com"), (std::vector<std::string>{"a4"}));

    // A reader keeps what it took even when the log drops it meanwhile.
    const auto taken = log.entries("a@example.com");
    log.forget("a@example.com");
    EXPECT_TRUE(log.entries("a@example.com").empty());
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_NE(taken[0]->find("\"a4\""), std::string::npos);
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(log.bytes(), entryBytes * 4);

    // One entry larger than the whole log is not kept at all.
    ProxyRequestLog small(100, 3);
    small.record("a@example.com", "2026-01-01T00:00:00Z", body("big"));
    EXPECT_EQ(small.size(), 0u);
    EXPECT_EQ(small.bytes(), 0u);
}

TEST(ProxyRequestLog, AScreenshotIsKeptAsItsSizeAndHash)
{
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(5000, 'j');
    const json stored = ProxyRequestLog::storedBody({{"mode", "ask_text"},
                                                     {"intent", "what is this"},
                                                     {"selection", "a card 4111 1111 1111 1111"},
                                                     {"screenshot", jpeg.toBase64().toStdString()},
                                                     {"screenshot_title", "notes.txt"},
                                                     {"extra", {{"nested", std::string(1000, 'n')}}}});
    EXPECT_FALSE(stored.contains("screenshot"));
    EXPECT_EQ(stored["screenshot_bytes"], jpeg.size());
    EXPECT_EQ(stored["screenshot_sha256"], QCryptographicHash::hash(jpeg, QCryptographicHash::Sha256).toHex().toStdString());
    EXPECT_EQ(stored["selection"], "a card 4111 1111 1111 1111");
    EXPECT_EQ(stored["screenshot_title"], "notes.txt");
    EXPECT_FALSE(stored.contains("extra")) << "nested values are not kept";
}

} // namespace
