#include "LocalBackend.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using solvane::test::LocalBackend;

TEST(BackendAuth, SignUpConfirmedThroughMailboxGivesSession)
{
    LocalBackend backend;
    ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString();
    const auto user = backend.createConfirmedUser(QStringLiteral("first@example.com"));
    ASSERT_TRUE(user) << backend.log().toStdString();
    EXPECT_EQ(user->email, QStringLiteral("first@example.com"));
    const auto me = backend.send("GET", QStringLiteral("/auth/v1/user"), {}, user->accessToken);
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(me.body).object().value(QStringLiteral("id")).toString(), user->id);
}
