// A new user of the real binary against the local backend: the virtual
// microphone the onboarding's microphone step listens to, a stored session
// forgotten first, and the sign-up and onboarding a user goes through before
// the first rewrite. Tests of one road derive from it and add the application
// they work in.
#pragma once

#include "RunningApplication.h"
#include "StoredSession.h"

#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace solvane::test {

class OnboardedUserTest : public ::testing::Test
{
protected:
    explicit OnboardedUserTest(const QString &emailPrefix)
        : email(QStringLiteral("%1.%2@example.com").arg(emailPrefix).arg(QRandomGenerator::global()->generate()))
    {
    }

    void SetUp() override
    {
        ASSERT_EQ(runTool(microphoneScript(), {QStringLiteral("add")}).exitCode, 0);
        microphoneAdded = true;
        forgetStoredSession();
        ASSERT_TRUE(app.startBackend());
        ASSERT_TRUE(app.ui.isConnected());
    }

    void TearDown() override
    {
        app.terminate();
        if (microphoneAdded)
            runTool(microphoneScript(), {QStringLiteral("remove")});
    }

    static QString password() { return QStringLiteral("correct horse battery"); }
    static QString microphoneScript() { return QStringLiteral(SOLVANE_SOURCE_DIR "/scripts/virtual-microphone"); }

    ::testing::AssertionResult signUpAndOnboard()
    {
        if (!waitUntil([&] { return visibleWindowNamed(QString::fromLatin1(app.signInTitle), app.pid()); }, 15000))
            return ::testing::AssertionFailure() << "no sign-in window";
        if (auto signedUp = app.signUp(QStringLiteral("Ada Lovelace"), email, password());
            !signedUp)
            return signedUp;
        return app.completeOnboarding(QStringLiteral("Ada Lovelace"), QStringLiteral("VirtualMicrophone"), [] {
            auto *speaker = new QProcess;
            speaker->start(microphoneScript(),
                           {QStringLiteral("say"), QStringLiteral("Testing my microphone, one two three.")});
            return speaker;
        });
    }

    // SOLVANE_E2E_APP runs another build of the application (a bench comparing two).
    RunningApplication app{qEnvironmentVariable("SOLVANE_E2E_APP", QStringLiteral(SOLVANE_APP_PATH))};
    QString email;
    bool microphoneAdded = false;
};

} // namespace solvane::test
