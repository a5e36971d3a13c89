/*
 * Pins down the wire format that AIProxyEncoding and AIClient share with the proxy. It covers how
 * a request body is serialized, how a streamed event payload yields a text piece and an error
 * code, how a quota refusal body becomes an AIClientError, and how transport failures are
 * classified. Each test feeds literal inputs to static functions and compares them with exact
 * expected values, so any change in key order, escaping or leniency fails a test. The table-driven
 * tests stream each row's input into its failure message, so the failing row is named.
 */
#include "AIClient/AIClient.h"
#include "AIClient/AIProxyEncoding.h"
#include "Printers.h"

#include <gtest/gtest.h>

using namespace solvane;

// Encoding is checked byte for byte, so key order, spacing and escaping are all part of the
// contract.
TEST(AIProxyEncodingTest, RequestBodyIsCompactSortedAndLeavesAbsentKeysOut)
{
    // Only the two required fields are set; the expected output has the keys in alphabetical
    // order, no spaces, and no entry at all for any unset field.
    AIProxyEncoding::RequestBody quick;
    quick.mode = QStringLiteral("quick_rewrite");
    quick.intent = QStringLiteral("thanks");
    EXPECT_EQ(AIProxyEncoding::encode(quick), QByteArray(R"({"intent":"thanks","mode":"quick_rewrite"})"));

    AIProxyEncoding::RequestBody full;
    full.mode = QStringLiteral("ask_text");
    full.intent = QStringLiteral("Say \"hi\"\n");
    // A selection that is set but empty is still written, as an empty string, so set-but-empty
    // differs from unset.
    full.selection = QString();
    full.screenshot = QStringLiteral("ab/c+=");
    full.screenshot_app = QStringLiteral("Mail");
    full.screenshot_title = QStringLiteral("Inbox / Today");
    full.target_person_id = QStringLiteral("p1");
    // The quote and newline in the intent come out as backslash sequences, and each forward slash
    // in screenshot and title is written as a backslash-slash pair.
    EXPECT_EQ(AIProxyEncoding::encode(full),
              QByteArray(R"({"intent":"Say \"hi\"\n","mode":"ask_text","screenshot":"ab\/c+=",)"
                         R"("screenshot_app":"Mail","screenshot_title":"Inbox \/ Today","selection":"",)"
                         R"("target_person_id":"p1"})"));
}

TEST(AIProxyEncodingTest, DecodesDeltasAndErrorCodesOnlyFromWellFormedPayloads)
{
    struct Case
    {
        const char *payload;
        std::optional<QString> delta;
        std::optional<QString> error;
    };
    // Rows read as payload, expected piece, expected error. Empty content yields an empty string
    // rather than nothing. A role-only delta, an empty choice list, a second choice without a
    // delta, and numeric content all yield no piece. An error is read only when it is a string,
    // and the piece is still read beside it. Null, an object, non-JSON and a top-level array give
    // no error.
    const Case cases[] = {
        {R"({"choices":[{"delta":{"content":"Hel"}}]})", QStringLiteral("Hel"), std::nullopt},
        {R"({"choices":[{"delta":{"content":""}}]})", QString(), std::nullopt},
        {R"({"choices":[{"delta":{"role":"assistant"}}]})", std::nullopt, std::nullopt},
        {R"({"choices":[]})", std::nullopt, std::nullopt},
        {R"({"choices":[{"delta":{"content":"a"}},{"nodelta":1}]})", std::nullopt, std::nullopt},
        {R"({"choices":[{"delta":{"content":5}}]})", std::nullopt, std::nullopt},
        {R"({"error":"model_overloaded","choices":[{"delta":{"content":"x"}}]})", QStringLiteral("x"),
         QStringLiteral("model_overloaded")},
        {R"({"error":null,"choices":[{"delta":{"content":"x"}}]})", QStringLiteral("x"), std::nullopt},
        {R"({"error":{"code":1}})", std::nullopt, std::nullopt},
        {R"(not json)", std::nullopt, std::nullopt},
        {R"([1,2])", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const QString payload = QString::fromUtf8(c.payload);
        // Both decoders read the same payload independently of each other.
        EXPECT_EQ(AIProxyEncoding::decodeSSEDelta(payload), c.delta) << c.payload;
        EXPECT_EQ(AIProxyEncoding::decodeError(payload), c.error) << c.payload;
    }
}

TEST(AIProxyEncodingTest, QuotaBodyKeepsWhatDecodesAndNeverFails)
{
    // A fractional second in the reset time must survive as 250 milliseconds.
    const QDateTime withFraction = QDateTime(QDate(2025, 1, 6), QTime(0, 0, 0, 250), Qt::UTC);
    const QDateTime plain = QDateTime(QDate(2025, 1, 6), QTime(0, 0), Qt::UTC);
    // Midnight at a +02:00 offset is two hours earlier in UTC, 22:00 on the day before, so the
    // offset must be applied rather than dropped.
    const QDateTime offset = QDateTime(QDate(2025, 1, 5), QTime(22, 0), Qt::UTC);
    struct Case
    {
        const char *body;
        AIClientError expected;
    };
    // A reset time that fails to parse, as free text or a date without a time, is dropped on its
    // own while used and limit are kept. A used value given as a string drops every field, even a
    // valid reset time and limit. Empty or non-JSON bodies still give a quota error with nothing
    // known.
    const Case cases[] = {
        {R"({"reset_at":"2025-01-06T00:00:00.250Z","used":120,"limit":500})",
         AIClientError::quotaExceeded(withFraction, 120, 500)},
        {R"({"reset_at":"2025-01-06T00:00:00Z"})", AIClientError::quotaExceeded(plain, std::nullopt, std::nullopt)},
        {R"({"reset_at":"2025-01-06T00:00:00+02:00","used":1})", AIClientError::quotaExceeded(offset, 1, std::nullopt)},
        {R"({"reset_at":"next Monday","used":120,"limit":500})", AIClientError::quotaExceeded(std::nullopt, 120, 500)},
        {R"({"reset_at":"2025-01-06","used":120,"limit":500})", AIClientError::quotaExceeded(std::nullopt, 120, 500)},
        {R"({"reset_at":"2025-01-06T00:00:00.250Z","used":"120","limit":500})",
         AIClientError::quotaExceeded(std::nullopt, std::nullopt, std::nullopt)},
        {R"({"used":1.5})", AIClientError::quotaExceeded(std::nullopt, std::nullopt, std::nullopt)},
        {"", AIClientError::quotaExceeded(std::nullopt, std::nullopt, std::nullopt)},
        {"weekly limit", AIClientError::quotaExceeded(std::nullopt, std::nullopt, std::nullopt)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AIClient::parseQuota(QString::fromUtf8(c.body)), c.expected) << c.body;
}

TEST(AIProxyEncodingTest, LoadFailuresMapToOfflineCanceledOrNetwork)
{
    using C = HttpError::Code;
    EXPECT_EQ(AIClient::mapURLError({C::notConnectedToInternet, {}}), AIClientError::offline());
    EXPECT_EQ(AIClient::mapURLError({C::networkConnectionLost, {}}), AIClientError::offline());
    // A load its caller cancelled is not a network problem.
    EXPECT_EQ(AIClient::mapURLError({C::cancelled, {}}), AIClientError::canceled());
    // Every other code, including the catch-all, becomes a network error that keeps the original
    // HttpError.
    for (C code : {C::timedOut, C::cannotConnectToHost, C::cannotFindHost, C::badServerResponse, C::other})
        EXPECT_EQ(AIClient::mapURLError({code, {}}), AIClientError::network({code, {}}));
}
