// The roads of a document of three lines whose middle line is selected with
// the keyboard, walked through the real solvane binary: a quick rewrite, an
// ask typed once the pill has been seen, and one typed at once after the
// tap. Each leaves the reply in place of the line and nothing of it beside,
// and gives the user's clipboard back; an ask's request carries a
// screenshot. Tests of one kind of document derive from it; tests of a
// document read otherwise use the parts every road shares.
#pragma once

#include "OnboardedUserTest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

#include <cstdio>

namespace solvane::test {

// A window holding the document: its text, read as it changes, or only
// once a road has settled where reading it takes keys.
struct LineDocument
{
    QString name; // in the printed passes
    quint32 window = 0;
    std::function<QString()> text;
    bool readWhileWorking = true;
    QString selectAll = QStringLiteral("ctrl+a"); // the document's key that selects everything
};

// What the roads through any document share: the requests the backend has
// seen, the user's clipboard given back, the displays going, the rewrite by
// a double tap, and the runner that walks each road once or, with
// SOLVANE_ROADS_RUNS set, that many times each, the passes printed.
class DocumentRoadsTest : public OnboardedUserTest
{
protected:
    using OnboardedUserTest::OnboardedUserTest;

    struct Road
    {
        const char *name;
        std::function<::testing::AssertionResult()> walk;
    };

    int requestsSoFar() const { return int(app.backend->aiProxyRequests(email).size()); }
    QJsonObject lastRequestBody() const
    {
        const QJsonArray sent = app.backend->aiProxyRequests(email);
        return sent.isEmpty() ? QJsonObject() : sent.last().toObject().value(QStringLiteral("body")).toObject();
    }

    // The pill and the status display gone (waited for, not checked).
    void waitForDisplaysToGo()
    {
        test::waitUntil([&] {
            return !test::visibleWindowNamed(QStringLiteral("Solvane"), app.pid())
                   && !test::visibleWindowNamed(QStringLiteral("Solvane status"), app.pid());
        }, 8000);
    }

    ::testing::AssertionResult clipboardGivenBack(const QString &clipboard)
    {
        if (!test::waitUntil([&] { return test::clipboardText() == clipboard; }, 5000))
            return ::testing::AssertionFailure() << "the clipboard holds \""
                                                 << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString() << "\"";
        return ::testing::AssertionSuccess();
    }

    // The user's clipboard set, the document made to hold a sloppy line
    // selected (`prepare`, given that line), a double tap, and `landed`
    // given the clipboard, the rewritten line and the requests sent before.
    ::testing::AssertionResult rewriteWith(const std::function<::testing::AssertionResult(const QString &line)> &prepare,
                                           const std::function<::testing::AssertionResult(const QString &clipboard, const QString &reply,
                                                                                          int requests)> &landed)
    {
        const QString clipboard = QStringLiteral("copied before the rewrite");
        if (!test::setClipboard(clipboard))
            return ::testing::AssertionFailure() << "could not set the clipboard";
        if (auto ready = prepare(QStringLiteral("i think  this plan works")); !ready)
            return ready;
        const int requests = requestsSoFar();
        if (test::xdotool(test::doubleTapOfControl()) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        return landed(clipboard, QStringLiteral("I think this plan works."), requests);
    }

    // A tap and "make it formal" typed into the pill, once it has been seen
    // or (`typedAtOnce`) at once after the tap, then sent.
    ::testing::AssertionResult askThroughThePill(bool typedAtOnce)
    {
        const QString request = QStringLiteral("make it formal");
        QStringList keys = QString::fromLatin1("keydown Control_L sleep 0.05 keyup Control_L").split(u' ');
        if (typedAtOnce)
            keys << QString::fromLatin1("sleep 0.1 type --delay 20").split(u' ') << request;
        if (test::xdotool(keys) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        if (!typedAtOnce) {
            if (!test::waitUntil([&] { return app.askText().has_value(); }, 8000))
                return ::testing::AssertionFailure() << "no pill";
            // Typed once the pill has been seen, so its first Return sends it.
            test::spin(1000);
            test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), request});
        }
        if (!test::waitUntil([&] { return app.askText() == request; }, 8000))
            return ::testing::AssertionFailure() << "the pill holds \""
                                                 << app.askText().value_or("<none>").toStdString()
                                                 << "\"";
        // The user reads it before sending; a request typed before the pill
        // could be seen goes only with Ctrl+Return.
        test::spin(1300);
        if (test::xdotool({QStringLiteral("key"), typedAtOnce ? QStringLiteral("ctrl+Return") : QStringLiteral("Return")}) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        return ::testing::AssertionSuccess();
    }

    void walkRoads(const QString &documentName, const std::vector<Road> &roads)
    {
        const int runs = std::max(1, qEnvironmentVariableIntValue("SOLVANE_ROADS_RUNS"));
        for (const Road &road : roads) {
            int passed = 0;
            for (int i = 0; i < runs; ++i) {
                const ::testing::AssertionResult result = road.walk();
                if (result) {
                    ++passed;
                } else {
                    ADD_FAILURE() << road.name << ": " << result.message();
                    if (runs > 1)
                        std::printf("[roads] %s %s run %d failed: %s\n", qPrintable(documentName), road.name, i + 1, result.message());
                }
            }
            if (runs > 1)
                std::printf("[roads] %s %s: %d/%d\n", qPrintable(documentName), road.name, passed, runs);
            std::fflush(stdout);
        }
    }
};

class SelectedLineRoadsTest : public DocumentRoadsTest
{
protected:
    using DocumentRoadsTest::DocumentRoadsTest;

    static inline const QString firstLine = QStringLiteral("Line one stays.\n");
    static inline const QString lastLine = QStringLiteral("\nLast line stays too.");

    // The window holding `middle` between two other lines, the middle line
    // selected with the keyboard (the cursor at its end), in front.
    ::testing::AssertionResult prepare(const LineDocument &document, const QString &middle)
    {
        if (test::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(document.window)}) != 0)
            return ::testing::AssertionFailure() << "could not bring the window to the front";
        // Everything selected and deleted.
        test::xdotool({QStringLiteral("key"), document.selectAll, QStringLiteral("Delete")});
        const QString typed = firstLine + middle + lastLine;
        if (test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), typed}) != 0)
            return ::testing::AssertionFailure() << "could not type into the window";
        if (document.readWhileWorking && !test::waitUntil([&] { return document.text() == typed; }, 10000))
            return ::testing::AssertionFailure() << "the widget holds \"" << document.text().toStdString() << "\"";
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Home"),
                       QStringLiteral("shift+End")});
        test::spin(300);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult landed(const LineDocument &document, const QString &clipboard, const QString &reply, int requests,
                                      const QString &status)
    {
        const QString expected = firstLine + reply + lastLine;
        // Where reading takes keys, the road ends first: the request sent, the
        // status said and the displays gone.
        if (!document.readWhileWorking) {
            test::waitUntil([&] { return requestsSoFar() > requests; }, 20000);
            if (!status.isEmpty() && !test::waitUntil([&] { return app.ui.find(app.pid(), status).has_value(); }, 5000))
                return ::testing::AssertionFailure() << "the status display did not say \"" << status.toStdString() << "\"";
            test::spin(500);
            waitForDisplaysToGo();
        }
        if (!test::waitUntil([&] { return document.text() == expected; }, document.readWhileWorking ? 20000 : 0))
            return ::testing::AssertionFailure() << "the widget holds \"" << document.text().toStdString() << "\"; "
                                                 << requestsSoFar() - requests << " request(s) sent; the clipboard holds \""
                                                 << test::clipboardText().value_or(QStringLiteral("<none>")).toStdString() << "\"";
        if (document.readWhileWorking && !status.isEmpty()
            && !test::waitUntil([&] { return app.ui.find(app.pid(), status).has_value(); }, 3000))
            return ::testing::AssertionFailure() << "the status display did not say \"" << status.toStdString() << "\"";
        if (auto back = clipboardGivenBack(clipboard); !back)
            return back;
        // Nothing more goes in after the displays have gone.
        waitForDisplaysToGo();
        if (document.readWhileWorking && document.text() != expected)
            return ::testing::AssertionFailure() << "afterwards the widget holds \"" << document.text().toStdString() << "\"";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult rewriteRoad(const LineDocument &document)
    {
        return rewriteWith([&](const QString &line) { return prepare(document, line); },
                           [&](const QString &clipboard, const QString &reply, int requests) {
                               return landed(document, clipboard, reply, requests, QStringLiteral("Rewritten · Ctrl+Z to undo"));
                           });
    }

    // A tap, the pill, the request typed into it and sent after a pause.
    ::testing::AssertionResult askRoad(const LineDocument &document, bool typedAtOnce)
    {
        const QString clipboard = QStringLiteral("copied before the ask");
        if (!test::setClipboard(clipboard))
            return ::testing::AssertionFailure() << "could not set the clipboard";
        if (auto ready = prepare(document, QStringLiteral("we  should meet on monday")); !ready)
            return ready;
        const int requests = requestsSoFar();
        if (auto asked = askThroughThePill(typedAtOnce); !asked)
            return asked;
        auto result = landed(document, clipboard, QStringLiteral("We should meet on monday."), requests, QString());
        if (!result)
            return result;
        if (lastRequestBody().value(QStringLiteral("screenshot_bytes")).toInteger() <= 0)
            return ::testing::AssertionFailure() << "the request went without a screenshot of the window";
        return result;
    }

    void roads(const LineDocument &document)
    {
        walkRoads(document.name, {{"rewrite", [&] { return rewriteRoad(document); }},
                                  {"ask", [&] { return askRoad(document, false); }},
                                  {"ask typed at once", [&] { return askRoad(document, true); }}});
    }
};

} // namespace solvane::test
