/*
 * Shows the rewrite status pill near where the user writes, and tells a caller when the user is
 * back in the application that was in front. Every show goes through present(), which cancels the
 * pending hide, bumps m_generation, creates the panel on first use, seats it and orders it front;
 * hide() bumps the generation too, so anything waiting on an earlier show can tell it was
 * replaced. showWorking() also asks the workspace for the front application, and untilBack()
 * compares it with that target. It looks again on a short poll, or at once when m_backWake is
 * cancelled: when the target becomes known, when a show puts the panel up, or when another
 * application activates.
 */
#include "Popup/RewriteHUDController.h"

#include "Masking/ClipboardText.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Workspace/Workspace.h"
#include "Popup/FloatingPanel.h"
#include "Popup/PopupMetrics.h"
#include "Popup/RewriteHUDView.h"
#include "Preferences/PolicyNotifications.h"

#include <QTimer>
#include <algorithm>

namespace solvane {

RewriteHUDController::RewriteHUDController(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    // Both are used without checks: the clock by every automatic hide and every wait, and
    // cursorPosition by seat() whenever there is no anchor.
    Q_ASSERT(m_deps.services.clock && m_deps.cursorPosition);
    // The callbacks hold a QPointer rather than this, so one that arrives after the controller is
    // destroyed does nothing.
    QPointer<RewriteHUDController> self(this);
    m_state.onUpgrade = [self] {
        if (self)
            self->upgradeChosen();
    };
    // There is no way to keep a window out of screen capture on X11; the
    // choice is kept so the display can tell what was asked of it.
    if (m_deps.notifications) {
        // The token is kept in a member, and m_captureAllowed stays true until the first
        // notification arrives.
        m_captureObserver = m_deps.notifications->addObserver(PolicyNotifications::solvaneScreenCapturePolicyChanged(),
                                                              [self](const Notification &n) {
                                                                  if (self)
                                                                      self->m_captureAllowed =
                                                                          captureAllowedBy(n.userInfo);
                                                              });
    }
}

RewriteHUDController::~RewriteHUDController()
{
    // The pending hide is cancelled first, so a sleeping hideAfter wakes with a cancelled token
    // and returns without hiding.
    if (m_hideTask)
        m_hideTask->cancel();
    // The panel is created in ensurePanel with no Qt parent, so the controller deletes it; m_panel
    // is a QPointer, so this is a no-op when it never existed or is already gone.
    delete m_panel;
}

FloatingPanel *RewriteHUDController::panel() const
{
    return m_panel;
}

RewriteHUDView *RewriteHUDController::view() const
{
    return m_view;
}

bool RewriteHUDController::captureAllowedBy(const QVariantMap &userInfo)
{
    const QVariant value = userInfo.value(PolicyNotifications::allowedKey());
    // Only a stored Boolean true counts: a missing key, the string "true" or the number 1 all read
    // as capture not allowed.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

void RewriteHUDController::upgradeChosen()
{
    // The pill is gone before the callback runs, so the callback can show something else without
    // it being hidden afterwards.
    hide();
    if (onUpgrade)
        onUpgrade();
}

void RewriteHUDController::showWorking(std::optional<QPointF> anchor)
{
    m_anchor = anchor;
    // The last rewrite's target is cleared and marked unknown, so untilBack does not compare
    // against it while lookUpTarget is still running.
    m_targetPid.reset();
    m_targetKnown = false;
    present(RewriteHUDKind::working(), std::nullopt);
    // Taken after present() has bumped the generation. Only a newer showWorking changes it, so a
    // showDone or hide in between does not discard the lookup's answer.
    m_workingGeneration = m_generation;
    if (m_deps.workspace)
        lookUpTarget(QPointer<RewriteHUDController>(this), m_deps.workspace, m_generation);
    else
        m_targetKnown = true;
}

void RewriteHUDController::showDone()
{
    present(RewriteHUDKind::done(), doneDuration);
}

Duration RewriteHUDController::messageDuration(const QString &message)
{
    // Two seconds to notice the pill, then a slow reader's pace (150 words a
    // minute): "You're offline. Check your connection and try again." stays
    // over five seconds, where a fixed three left it gone before it was read.
    int words = 0;
    // Splits on spaces and counts only pieces holding a letter or digit, so a lone dash is not a
    // word. "You're offline. Check your connection and try again." gives 8 words: 2 + 0.4 × 8 =
    // 5.2 s. Anything from 20 words up reaches the 10 s limit.
    for (const QStringView word : QStringView(message).split(u' ', Qt::SkipEmptyParts)) {
        if (std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            ++words;
    }
    const Duration reading = seconds(2.0 + 0.4 * words);
    return std::clamp(reading, guardDuration, messageDurationLimit);
}

void RewriteHUDController::showGuard(const QString &message)
{
    present(RewriteHUDKind::message(message), messageDuration(message));
}

void RewriteHUDController::showNote(const QString &text, std::optional<QPointF> anchor)
{
    // showNote sets the anchor; showGuard, showLimit, showDone and showCopied keep whatever anchor
    // the last show left.
    m_anchor = anchor;
    present(RewriteHUDKind::message(text), messageDuration(text));
}

void RewriteHUDController::showLimit(const QString &message)
{
    present(RewriteHUDKind::limit(message), limitDuration);
}

void RewriteHUDController::showCopied(const QString &text)
{
    // On the clipboard before anything is shown, so it is there even when
    // the pill cannot be placed.
    if (m_deps.clipboard) {
        // The text is written before present(), which does nothing on the clipboard.
        m_deps.clipboard->write(ClipboardText::content(text));
    }
    present(RewriteHUDKind::copied(), copiedDuration);
}

void RewriteHUDController::hide()
{
    if (m_hideTask)
        m_hideTask->cancel();
    m_hideTask.reset();
    // Bumping the generation ends every untilBack wait with false at its next check.
    m_isUp = false;
    ++m_generation;
    if (m_panel)
        m_panel->orderOut();
    emit hidden();
}

void RewriteHUDController::present(const RewriteHUDKind &kind, std::optional<Duration> autoHide)
{
    if (m_hideTask)
        m_hideTask->cancel();
    m_hideTask.reset();
    // Read before anything changes: it decides whether the pill snaps to its reveal scale and
    // fades in, or is replaced in place.
    const bool wasVisible = m_panel && m_panel->isVisible();
    ++m_generation;
    m_isUp = true;
    m_state.setKind(kind);
    // Unrevealed before the panel is shown, so the view starts at the reveal scale. The singleShot
    // below sets it back to true on a later turn of the event loop, and the growth animates once
    // the window is up.
    if (!wasVisible)
        m_state.setRevealed(false);
    ensurePanel();
    // Only the limit pill takes clicks, for its upgrade action; every other kind lets them through
    // to the window beneath.
    m_panel->setInputPassThrough(kind.kind != RewriteHUDKind::Case::limit);
    m_panel->refreshPillSize();
    // seat() does nothing until hostPill's callback has reported a positive size; that callback
    // seats again.
    seat();
    m_panel->orderFront();
    // The panel being up is one of the things untilBack waits for.
    wakeBackWaits();
    if (!wasVisible) {
        m_panel->fadeIn();
        QTimer::singleShot(0, this, [this] { m_state.setRevealed(true); });
    }
    if (autoHide) {
        // A fresh source for each show. The old one was cancelled above, so an earlier hideAfter
        // never hides the kind shown now.
        m_hideTask = std::make_unique<CancellationSource>();
        hideAfter(QPointer<RewriteHUDController>(this), m_deps.services.clock, *autoHide, m_hideTask->token());
    }
    emit presented(kind);
}

QCoro::Task<void> RewriteHUDController::hideAfter(QPointer<RewriteHUDController> self, std::shared_ptr<Clock> clock,
                                                  Duration duration, CancellationToken token)
{
    const bool slept = co_await clock->sleep(duration, token);
    // A sleep cut short, a cancelled token or a destroyed controller all end the task without
    // hiding.
    if (!slept || token.isCancelled() || !self)
        co_return;
    self->hide();
}

QCoro::Task<void> RewriteHUDController::lookUpTarget(QPointer<RewriteHUDController> self,
                                                     std::shared_ptr<Workspace> workspace, quint64 generation)
{
    const std::optional<RunningApplication> front = co_await workspace->frontmostApplication();
    // Dropped when the controller is gone or a newer showWorking has started its own lookup.
    if (!self || self->m_workingGeneration != generation)
        co_return;
    // With no front application the target is none, which untilBack counts as back only while
    // still nothing is in front.
    self->m_targetPid = front ? std::optional<qint32>(front->pid) : std::nullopt;
    self->m_targetKnown = true;
    self->wakeBackWaits();
}

void RewriteHUDController::ensurePanel()
{
    if (m_panel)
        return;
    // Made once and reused by every later show; hide() only orders it out.
    m_panel = new FloatingPanel(m_deps.services, FloatingPanel::Focus::never);
    m_panel->setWindowTitle(QStringLiteral("Solvane status"));
    m_panel->setObjectName(QStringLiteral("io.solvane.rewrite-status"));
    m_view = new RewriteHUDView(m_state, m_deps.services);
    QPointer<RewriteHUDController> self(this);
    m_panel->hostPill(m_view, [self](QSize size) {
        if (!self)
            return;
        // The size is stored at once, but seating waits for a later turn of the event loop rather
        // than running inside the panel's callback.
        self->m_pillSize = size;
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->seat();
        });
    });
}

void RewriteHUDController::seat()
{
    // Until the pill has a positive size the panel stays where it is.
    if (!m_panel || !m_pillSize || m_pillSize->width() <= 0 || m_pillSize->height() <= 0)
        return;
    // The anchor, or else the pointer, only picks the screen. PopupMetrics::origin receives the
    // anchor itself, possibly none, together with that screen's work area.
    const QPointF reference = m_anchor.value_or(QPointF(m_deps.cursorPosition()));
    const std::optional<ScreenArea> screen =
        DesktopScreens{m_deps.screens, m_deps.cursorPosition}.at(reference.toPoint());
    if (!screen)
        return;
    const QPointF origin = PopupMetrics::origin(m_anchor, QRectF(screen->workArea), QSizeF(*m_pillSize));
    m_panel->setPillGeometry(QRect(origin.toPoint(), *m_pillSize));
}

void RewriteHUDController::wakeBackWaits()
{
    // The member gets a fresh source before the old one is cancelled. Waits holding the old token
    // wake, and a wait that takes a token afterwards gets one that is not yet cancelled.
    CancellationSource woken = std::exchange(m_backWake, CancellationSource());
    woken.cancel();
}

QCoro::Task<void> RewriteHUDController::wakeOnActivations(QPointer<RewriteHUDController> self,
                                                          AsyncStream<RunningApplication> activations,
                                                          CancellationToken stop)
{
    // Each activation wakes every wait; the loop ends when next() yields nothing, or once stop is
    // cancelled.
    while (const auto front = co_await activations.next(stop)) {
        if (!self || stop.isCancelled())
            co_return;
        self->wakeBackWaits();
    }
}

QCoro::Task<bool> RewriteHUDController::untilBack(CancellationToken token)
{
    QPointer<RewriteHUDController> self(this);
    // With nothing up there is nothing to come back to, so the wait answers false at once.
    if (!m_isUp || !m_panel || token.isCancelled())
        co_return false;
    // Any show or hide after this point makes stillWaiting false, and the wait ends with false.
    const quint64 generation = m_generation;
    auto clock = m_deps.services.clock;
    auto workspace = m_deps.workspace;
    const TimePoint deadline = clock->now() + m_deps.untilBackLimit;
    auto stillWaiting = [&] {
        return self && self->m_isUp && self->m_panel && self->m_generation == generation && !token.isCancelled();
    };
    // The user coming back is looked at as soon as it can have happened:
    // when the target is known, when the panel is up and when another
    // application comes to the front; the poll covers the rest.
    CancellationSource stopWatching;
    // Cancels stopWatching on every co_return, which ends the wakeOnActivations task started
    // below.
    struct StopOnExit
    {
        CancellationSource &source;
        ~StopOnExit() { source.cancel(); }
    } stopOnExit{stopWatching};
    if (workspace)
        wakeOnActivations(self, workspace->activations(), stopWatching.token());
    for (;;) {
        if (!stillWaiting())
            co_return false;
        // Taken before looking, so a change while the lookup is under way
        // ends the sleep below at once.
        const CancellationToken woken = self->m_backWake.token();
        // While the target is unknown or the panel is not visible, nothing is compared; the loop
        // only sleeps.
        if (self->m_targetKnown && self->m_panel->isVisible()) {
            std::optional<RunningApplication> front;
            if (workspace)
                front = co_await workspace->frontmostApplication();
            if (!stillWaiting())
                co_return false;
            // With target pid 412, a front pid of 412 is back and 977 is not. With no front
            // application, it is back only when the target is none too.
            const bool back = front ? (self->m_targetPid && *self->m_targetPid == front->pid) : !self->m_targetPid;
            if (back)
                co_return true;
        }
        const Duration left = deadline - clock->now();
        if (left <= Duration::zero())
            co_return false;
        // A new source for each sleep, cancelled by either the caller's token or a wake. The sleep
        // never passes the deadline: with the 20 s limit and 250 ms polls, that is about 80 looks
        // when nothing wakes it.
        CancellationSource sleepEnd;
        auto onCancelled = token.onCancel([sleepEnd]() mutable { sleepEnd.cancel(); });
        auto onWoken = woken.onCancel([sleepEnd]() mutable { sleepEnd.cancel(); });
        co_await clock->sleep(std::min(backPollInterval, left), sleepEnd.token());
    }
}

} // namespace solvane
