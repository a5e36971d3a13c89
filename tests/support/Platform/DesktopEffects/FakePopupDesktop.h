#pragma once

#include "Platform/DesktopEffects/KeyRuns.h"
#include "Platform/DesktopEffects/PopupDesktop.h"

#include <QGuiApplication>
#include <QSet>
#include <QWindow>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace solvane {

// A desktop the test drives: the application in front, which processes
// run, pointer presses, switches, and a record of focus requests.
class FakePopupDesktop final : public PopupDesktop
{
    Q_OBJECT
public:
    std::optional<Application> frontmostApplication() const override { return front; }
    bool isRunning(qint32 pid) const override { return !quit.contains(pid); }
    void setWatchingPointer(bool on) override { watching = on; }
    void focusOwnWindow(QWindow *window) override
    {
        ++ownFocusRequests;
        focusedOwn = window;
    }
    void focusWindow(quint32 window) override
    {
        focusRequests.push_back(window);
        focusedOwn = nullptr;
    }
    bool hasFocus(qint32 pid, quint32 window) const override
    {
        // As on the display: a window named is asked for alone.
        return !focusedOwn && front && (window ? front->window == window : front->pid == pid);
    }

    // Answered at once with `serverTime` (none: this desktop tells no times),
    // or, while `holdingTimes`, by answerHeldTimes().
    void askServerTime(std::function<void(std::optional<quint32>)> done) override
    {
        ++serverTimeAsked;
        if (holdingTimes)
            heldTimes.push_back(std::move(done));
        else
            done(serverTime);
    }
    // Answers the questions held so far, in order, with `serverTime`.
    void answerHeldTimes()
    {
        auto held = std::exchange(heldTimes, {});
        for (auto &done : held)
            done(serverTime);
    }

    // From the presses typed (typed(), a Return's own press), while
    // `tellsRuns`; none otherwise.
    std::optional<quint32> runBeganAt(quint32 pressedAt, std::chrono::milliseconds pause) override
    {
        ++runsAsked;
        return tellsRuns ? keys.runBeganAt(pressedAt, pause) : std::nullopt;
    }
    // The end of the user's last tap (`tap`).
    std::optional<quint32> tappedAt() override { return tap; }
    // The user presses keys at these server times.
    void typed(std::initializer_list<quint32> times)
    {
        for (const quint32 time : times)
            keys.record(time);
    }

    void filterKeys(QWindow *window, std::function<bool(const TypedKey &)> judge) override
    {
        returnsOf = window;
        keyFilter = std::move(judge);
    }
    // The user presses Return at `time` (a key press as any other), with
    // Control or not, or another client sends one (none): whether it would
    // reach the filtered window. A sent one never does, whatever the filter
    // says.
    bool returnReaches(std::optional<quint32> time, bool withControl = false)
    {
        if (time)
            keys.record(*time);
        if (!keyFilter)
            return true;
        return keyFilter(TypedKey{time, true, withControl}) && time.has_value();
    }
    // Another key reaches the filtered window: pressed by the user at `time`,
    // or sent by another client (none).
    void keyReaches(std::optional<quint32> time)
    {
        if (time)
            keys.record(*time);
        if (keyFilter)
            keyFilter(TypedKey{time, false, false});
    }

    // The user switches to `app` (none: to a window of ours or to nothing).
    void activate(std::optional<Application> app)
    {
        front = std::move(app);
        emit applicationActivated();
    }
    void switchDesktop() { emit desktopChanged(); }
    // A press at `at`, on one of our windows when `ours` says so; without
    // it, when one of our visible windows covers that point (nothing of
    // another application is stacked over them here).
    void press(QPoint at, std::optional<bool> ours = std::nullopt)
    {
        if (!ours) {
            ours = false;
            for (QWindow *window : QGuiApplication::topLevelWindows()) {
                if (window->isVisible() && window->frameGeometry().contains(at))
                    ours = true;
            }
        }
        if (watching)
            emit pointerPressed(at, *ours);
    }

    std::optional<Application> front = Application{4242, 0x400007, QStringLiteral("Writer"), QStringLiteral("writer"), {}};
    QSet<qint32> quit;
    bool watching = false;
    int ownFocusRequests = 0;
    QWindow *focusedOwn = nullptr;
    std::vector<quint32> focusRequests;
    std::optional<quint32> serverTime;
    int serverTimeAsked = 0;
    bool holdingTimes = false;
    std::vector<std::function<void(std::optional<quint32>)>> heldTimes;
    QWindow *returnsOf = nullptr;
    std::function<bool(const TypedKey &)> keyFilter;
    // Every press from server time 0 on is seen, unless told otherwise.
    KeyRuns keys = [] {
        KeyRuns all;
        all.coverFrom(0);
        return all;
    }();
    bool tellsRuns = true;
    std::optional<quint32> tap;
    int runsAsked = 0;
};

} // namespace solvane
