#pragma once

#include "Foundation/AsyncStream.h"
#include "Foundation/DesktopScreens.h"
#include "Foundation/NotificationCenter.h"
#include "Platform/Workspace/RunningApplication.h"
#include "Popup/PillServices.h"
#include "Popup/RewriteHUDKind.h"
#include "Popup/RewriteHUDState.h"
#include "Rewrite/RewriteHUDPresenting.h"

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace solvane {

class FloatingPanel;
class Pasteboard;
class RewriteHUDView;
class Workspace;

// The small floating pill that says what a quick rewrite is doing, next to
// where the user writes: "Rewriting", then a confirmation, one sentence, or
// the weekly-limit pill with its upgrade action. It never takes the focus
// and lets every click through except on the limit pill. Main thread.
//
// A show replaces whatever is up in place and restarts the automatic hide;
// the panel fades in only when it was not showing.
class RewriteHUDController final : public QObject, public RewriteHUDPresenting
{
    Q_OBJECT
public:
    struct Dependencies
    {
        PillServices services;
        // Where a copied reply goes.
        std::shared_ptr<Pasteboard> clipboard;
        // Which application is in front.
        std::shared_ptr<Workspace> workspace;
        // Where the screen-capture choice is announced; none leaves it unfollowed.
        NotificationCenter *notifications = nullptr;
        // The pointer's position, for a pill without an anchor. Required.
        std::function<QPoint()> cursorPosition;
        // The attached screens, the primary first: the pill goes on the work
        // area of the one under its anchor or the pointer. Without a screen
        // it is not placed.
        std::function<QList<ScreenArea>()> screens;
        // How long untilBack waits for the user at most.
        Duration untilBackLimit = std::chrono::seconds(20);
    };

    static constexpr Duration doneDuration = std::chrono::milliseconds(2500);
    // A sentence (a failure, a guard, a note) stays up long enough to be
    // read: at least guardDuration, longer for longer sentences, at most
    // messageDurationLimit.
    static constexpr Duration guardDuration = std::chrono::seconds(3);
    static constexpr Duration messageDurationLimit = std::chrono::seconds(10);
    static Duration messageDuration(const QString &message);
    static constexpr Duration limitDuration = std::chrono::seconds(8);
    static constexpr Duration copiedDuration = std::chrono::seconds(6);
    // How often a wait for the user looks again when nothing woke it: a
    // change to no active window at all has no event of its own.
    static constexpr Duration backPollInterval = std::chrono::milliseconds(250);

    explicit RewriteHUDController(Dependencies dependencies, QObject *parent = nullptr);
    ~RewriteHUDController() override;

    // Called after the user chose the limit pill's upgrade action (the pill
    // is hidden first).
    std::function<void()> onUpgrade;

    void showWorking(std::optional<QPointF> anchor) override;
    void showDone() override;
    void showGuard(const QString &message) override;
    void showLimit(const QString &message) override;
    // Puts `text` on the clipboard (marked secret for clipboard managers when
    // it holds a secret or a card number), then shows the copied note.
    void showCopied(const QString &text) override;
    void hide() override;
    QCoro::Task<bool> untilBack(CancellationToken token) override;

    // The shell's own short notes; without an anchor at the top centre of
    // the screen under the pointer.
    void showNote(const QString &text, std::optional<QPointF> anchor) override;

    // State, for the view and for tests.
    RewriteHUDState &state() { return m_state; }
    FloatingPanel *panel() const;
    RewriteHUDView *view() const;
    bool isUp() const { return m_isUp; }
    std::optional<QPointF> anchor() const { return m_anchor; }
    std::optional<qint32> targetPid() const { return m_targetPid; }
    bool captureAllowed() const { return m_captureAllowed; }

    // Reads the screen-capture policy from a notification's user info: only
    // a Boolean true under "allowed" allows capture.
    static bool captureAllowedBy(const QVariantMap &userInfo);

signals:
    // A show has put its kind up (placed and ordered front).
    void presented(const RewriteHUDKind &kind);
    void hidden();

private:
    void present(const RewriteHUDKind &kind, std::optional<Duration> autoHide);
    void ensurePanel();
    void seat();
    void upgradeChosen();
    static QCoro::Task<void> hideAfter(QPointer<RewriteHUDController> self, std::shared_ptr<Clock> clock,
                                       Duration duration, CancellationToken token);
    static QCoro::Task<void> lookUpTarget(QPointer<RewriteHUDController> self, std::shared_ptr<Workspace> workspace,
                                          quint64 generation);
    // Ends the current sleep of every wait for the user, so each looks again
    // at once instead of at its next poll.
    void wakeBackWaits();
    static QCoro::Task<void> wakeOnActivations(QPointer<RewriteHUDController> self,
                                               AsyncStream<RunningApplication> activations, CancellationToken stop);

    Dependencies m_deps;
    RewriteHUDState m_state;
    QPointer<FloatingPanel> m_panel;
    QPointer<RewriteHUDView> m_view;
    std::optional<QSize> m_pillSize;
    std::unique_ptr<CancellationSource> m_hideTask;
    std::optional<QPointF> m_anchor;
    std::optional<qint32> m_targetPid;
    bool m_targetKnown = true;
    // Cancelled (and replaced) whenever something a wait for the user looks
    // at has changed.
    CancellationSource m_backWake;
    quint64 m_workingGeneration = 0;
    bool m_isUp = false;
    bool m_captureAllowed = true;
    // Moves with every show and hide, so a wait can tell it was replaced.
    quint64 m_generation = 0;
    ObserverToken m_captureObserver;
};

} // namespace solvane
