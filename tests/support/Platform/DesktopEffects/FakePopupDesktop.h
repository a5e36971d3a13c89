#pragma once

#include "Platform/DesktopEffects/PopupDesktop.h"

#include <QSet>
#include <QWindow>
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
        return !focusedOwn && front && front->pid == pid && (!window || front->window == window);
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

    void filterReturns(QWindow *window, std::function<bool(quint32)> counts) override
    {
        returnsOf = window;
        returnFilter = std::move(counts);
    }
    // Whether a Return pressed at `time` would reach the filtered window.
    bool returnReaches(quint32 time) const { return !returnFilter || returnFilter(time); }

    // The user switches to `app` (none: to a window of ours or to nothing).
    void activate(std::optional<Application> app)
    {
        front = std::move(app);
        emit applicationActivated();
    }
    void switchDesktop() { emit desktopChanged(); }
    void press(QPoint at)
    {
        if (watching)
            emit pointerPressed(at);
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
    std::function<bool(quint32)> returnFilter;
};

} // namespace solvane
