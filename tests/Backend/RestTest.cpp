#include "BackendTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace backendtest;

namespace {

const QList<QPair<QByteArray, QByteArray>> kSingle = {{"Accept", "application/vnd.pgrst.object+json"}};
const QList<QPair<QByteArray, QByteArray>> kRepresentation = {{"Prefer", "return=representation"}};

class BackendRest : public ::testing::Test {
protected:
    LocalBackend backend;
    std::optional<LocalBackend::User> alice;
    std::optional<LocalBackend::User> bob;

    void SetUp() override
    {
        ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
        alice = backend.createConfirmedUser("alice@example.com");
        bob = backend.createConfirmedUser("bob@example.com");
        ASSERT_TRUE(alice && bob);
    }

    LocalBackend::Reply get(const QString &path, const LocalBackend::User &user,
                            const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        return backend.send("GET", path, {}, user.accessToken, headers);
    }
    LocalBackend::Reply patch(const QString &path, const json &row, const LocalBackend::User &user,
                              const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        return backend.send("PATCH", path, QByteArray::fromStdString(row.dump()), user.accessToken, headers);
    }
};

} // namespace

TEST_F(BackendRest, SignUpCreatesProfileAndDefaultStyleOnFreePlan)
{
    const auto profile = get("/rest/v1/profiles?select=name,role,company,native_language,communication_language&id=eq." + alice->id,
                             *alice, kSingle);
    ASSERT_EQ(profile.status, 200);
    EXPECT_EQ(body(profile), json({{"name", nullptr}, {"role", nullptr}, {"company", nullptr},
                                   {"native_language", nullptr}, {"communication_language", nullptr}}));
    const auto style = get("/rest/v1/writing_prefs?select=tone,length,directness,grammar_level,emoji_use&user_id=eq." + alice->id,
                           *alice, kSingle);
    ASSERT_EQ(style.status, 200);
    EXPECT_EQ(body(style), json({{"tone", "professional"}, {"length", "medium"}, {"directness", "balanced"},
                                 {"grammar_level", "polished"}, {"emoji_use", "none"}}));
    const auto subscription = get("/rest/v1/subscriptions?select=plan_id,status,current_period_end&user_id=eq." + alice->id
                                      + "&limit=1",
                                  *alice);
    EXPECT_EQ(subscription.status, 200);
    EXPECT_EQ(body(subscription), json::array());

    const auto quota = post(backend, "/rest/v1/rpc/check_quota", {{"p_user_id", alice->id.toStdString()}}, alice->accessToken, {});
    ASSERT_EQ(quota.status, 200);
    const auto row = body(quota).at(0);
    EXPECT_EQ(row["allowed"], true);
    EXPECT_EQ(row["words_used"], 0);
    EXPECT_EQ(row["word_limit"], 2000);
    const auto reset = QDateTime::fromString(QString::fromStdString(row["reset_at"]), Qt::ISODate);
    ASSERT_TRUE(reset.isValid());
    EXPECT_EQ(reset.date().dayOfWeek(), Qt::Monday);
    EXPECT_EQ(reset.time(), QTime(0, 0));
    EXPECT_GT(reset, QDateTime::currentDateTimeUtc());
    EXPECT_LE(reset, QDateTime::currentDateTimeUtc().addDays(7));
}

TEST_F(BackendRest, RowsOfOtherUsersCannotBeReadOrWritten)
{
    ASSERT_EQ(patch("/rest/v1/profiles?id=eq." + alice->id, {{"name", "Alice"}}, *alice).status, 204);
    const QString aliceRow = "/rest/v1/profiles?select=name&id=eq." + alice->id;

    EXPECT_EQ(body(get(aliceRow, *bob)), json::array());
    const auto single = get(aliceRow, *bob, kSingle);
    EXPECT_EQ(single.status, 406);
    EXPECT_EQ(body(single), json({{"code", "PGRST116"}, {"message", "Cannot coerce the result to a single JSON object"},
                                  {"details", "The result contains 0 rows"}, {"hint", nullptr}}));

    const auto write = patch("/rest/v1/profiles?id=eq." + alice->id, {{"name", "Mallory"}}, *bob, kRepresentation);
    EXPECT_EQ(write.status, 200);
    EXPECT_EQ(body(write), json::array());
    // Without a filter a write reaches only the caller's own row.
    EXPECT_EQ(patch("/rest/v1/profiles", {{"name", "Bob"}}, *bob).status, 204);
    const auto takeover = post(backend, "/rest/v1/profiles", {{"id", alice->id.toStdString()}, {"name", "Mallory"}},
                               bob->accessToken, {{"Prefer", "resolution=merge-duplicates"}});
    EXPECT_EQ(takeover.status, 403);
    EXPECT_EQ(body(takeover)["code"], "42501");
    const auto moveRow = patch("/rest/v1/profiles", {{"id", alice->id.toStdString()}}, *bob);
    EXPECT_EQ(moveRow.status, 403);

    EXPECT_EQ(body(get(aliceRow, *alice, kSingle)), json({{"name", "Alice"}}));
    EXPECT_EQ(body(get("/rest/v1/profiles?select=name", *bob)), json::array({{{"name", "Bob"}}}));
    EXPECT_EQ(body(post(backend, "/rest/v1/rpc/check_quota", {{"p_user_id", alice->id.toStdString()}}, bob->accessToken, {})),
              json::array());
    // Nobody signed in sees no rows at all.
    EXPECT_EQ(body(backend.send("GET", "/rest/v1/profiles?select=name")), json::array());
}

TEST_F(BackendRest, UpdateAndUpsertForms)
{
    const QString mine = "/rest/v1/writing_prefs?user_id=eq." + alice->id;
    const auto minimal = patch(mine, {{"tone", "casual"}}, *alice, {{"Prefer", "return=minimal"}});
    EXPECT_EQ(minimal.status, 204);
    EXPECT_TRUE(minimal.body.isEmpty());

    const auto changed = patch(mine + "&select=tone,emoji_use", {{"tone", "executive"}, {"emoji_use", "normal"}}, *alice,
                               kRepresentation);
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(body(changed), json::array({{{"tone", "executive"}, {"emoji_use", "normal"}}}));
    const auto object = patch(mine + "&select=grammar_level", {{"grammar_level", "premium_polished"}}, *alice,
                              {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(body(object), json({{"grammar_level", "premium_polished"}}));
    // A filter that does not match changes nothing.
    EXPECT_EQ(body(patch(mine + "&tone=eq.casual", {{"tone", "friendly"}}, *alice, kRepresentation)), json::array());

    const json row = {{"user_id", alice->id.toStdString()}, {"length", "short"}};
    const auto duplicate = post(backend, "/rest/v1/writing_prefs", row, alice->accessToken, {});
    EXPECT_EQ(duplicate.status, 409);
    EXPECT_EQ(body(duplicate)["code"], "23505");
    const auto upsert = post(backend, "/rest/v1/writing_prefs?select=tone,length", row, alice->accessToken,
                             {{"Prefer", "resolution=merge-duplicates,return=representation"}});
    EXPECT_EQ(upsert.status, 201);
    EXPECT_EQ(body(upsert), json::array({{{"tone", "executive"}, {"length", "short"}}}));
}

TEST_F(BackendRest, RefusedRequests)
{
    struct Case {
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
        std::string code;
    };
    const QString mine = "/rest/v1/writing_prefs?user_id=eq." + alice->id;
    const std::vector<Case> cases = {
        {"PATCH", mine, R"({"tone":"sarcastic"})", 400, "23514"},
        {"PATCH", mine, R"({"emoji_use":"Balanced"})", 400, "23514"},
        {"PATCH", mine, R"({"grammar_level":"super polished"})", 400, "23514"},
        {"PATCH", mine, R"({"tone":null})", 400, "23502"},
        {"PATCH", mine, R"({"tone":5})", 400, "22P02"},
        {"PATCH", mine, R"({"favourite_colour":"blue"})", 400, "PGRST204"},
        {"PATCH", mine, R"({"tone":)", 400, "PGRST102"},
        {"GET", "/rest/v1/writing_prefs?select=tone,secret", {}, 400, "42703"},
        {"GET", "/rest/v1/writing_prefs?tone=like.cas*", {}, 400, "PGRST100"},
        {"GET", "/rest/v1/writing_prefs?limit=many", {}, 400, "PGRST100"},
        {"GET", "/rest/v1/users", {}, 404, "PGRST205"},
        {"POST", "/rest/v1/rpc/grant_pro", "{}", 404, "PGRST202"},
        {"POST", "/rest/v1/rpc/check_quota", R"({"p_user_id":42})", 400, "22P02"},
        {"PATCH", "/rest/v1/subscriptions", R"({"plan_id":"pro"})", 403, "42501"},
        {"POST", "/rest/v1/subscriptions", R"({"plan_id":"pro","status":"active"})", 403, "42501"},
        {"DELETE", mine, {}, 403, "42501"},
    };
    for (const auto &c : cases) {
        const auto reply = backend.send(c.method, c.path, c.body, alice->accessToken);
        EXPECT_EQ(reply.status, c.status) << c.method.toStdString() << " " << c.path.toStdString() << " " << c.body.toStdString();
        EXPECT_EQ(body(reply)["code"], c.code) << c.method.toStdString() << " " << c.path.toStdString() << " " << c.body.toStdString();
        EXPECT_TRUE(body(reply).contains("message"));
    }
    const auto style = body(get(mine + "&select=tone", *alice, kSingle));
    EXPECT_EQ(style["tone"], "professional") << "refused writes change nothing";

    const auto badJwt = backend.send("GET", "/rest/v1/profiles", {}, "eyJhbGciOiJIUzI1NiJ9.e30.AAAA");
    EXPECT_EQ(badJwt.status, 401);
    EXPECT_EQ(body(badJwt)["code"], "PGRST301");
}
