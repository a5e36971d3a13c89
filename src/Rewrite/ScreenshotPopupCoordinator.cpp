#include "Rewrite/ScreenshotPopupCoordinator.h"

#include "Foundation/Log.h"
#include "Foundation/Waker.h"
#include "Masking/CriticalValues.h"
#include "Rewrite/RewriteErrorMapping.h"
#include "Rewrite/RewriteHUDCopy.h"

#include <functional>
#include <vector>

namespace solvane {

// The coordinator's state, shared with its running tasks so they may
// outlive it; the coordinator cancels them when it goes. Main thread only.
struct ScreenshotPopupCoordinator::Shared
{
    Dependencies d;
    AsyncStream<RewriteStatus>::Continuation continuation;
    Log log{QStringLiteral("screenshotpopupcontroller")};
    std::optional<CancellationSource> current;
    std::optional<CancellationSource> stream;
    std::optional<CancellationSource> recovery;
    bool awaitingFocusGateRelease = false;
    // Moves with every entry point, so a focus gate still waiting can tell a
    // newer trigger came in meanwhile.
    quint64 entries = 0;

    void report(RewriteStatus status) const { continuation.push(std::move(status)); }

    void cancelInFlight()
    {
        if (current)
            current->cancel();
        if (stream)
            stream->cancel();
        if (recovery)
            recovery->cancel();
        recovery.reset();
    }

    CancellationToken newSession()
    {
        current.emplace();
        return current->token();
    }
};

namespace {

using Shared = ScreenshotPopupCoordinator::Shared;

// One open session, as its pump works on it.
struct ScreenshotSlot;

struct Session
{
    AsyncStream<PopupEvent> events;
    PopupMode mode = PopupMode::reply;
    std::optional<QString> selection;
    // Where the user was typing when the request started.
    std::optional<RewritePlace> place;
    // The screenshot, which may come after the pill is up.
    std::shared_ptr<ScreenshotSlot> screenshot;
};

struct CaptureRace
{
    std::shared_ptr<Waker> waker = std::make_shared<Waker>();
    std::optional<Result<Screenshot, ScreenCaptureError>> result;
};

QCoro::Task<void> captureInto(std::shared_ptr<ScreenCapturing> capture, CancellationToken token,
                              std::shared_ptr<CaptureRace> race, std::function<void()> checked)
{
    auto task = capture->captureFrontmostWindow(token, std::move(checked));
    auto result = co_await std::move(task);
    if (race->waker->fired())
        co_return;
    race->result = std::move(result);
    race->waker->fire(true);
}

QCoro::Task<void> deadlineInto(std::shared_ptr<Clock> clock, Duration deadline, CancellationToken token,
                               std::shared_ptr<CaptureRace> race)
{
    const bool slept = co_await clock->sleep(deadline, token);
    if (slept)
        race->waker->fire(false);
}

struct ScreenshotOutcome
{
    std::optional<Screenshot> screenshot;
    std::optional<ScreenCaptureErrorMessage> error;
};

QString secondsText(Duration duration)
{
    return QString::number(toSeconds(duration)) + QStringLiteral("s");
}

// The screenshot, or the message the pill shows instead; the capture gets
// `deadline` at most and is then cancelled. `checked` as the capture's own.
QCoro::Task<ScreenshotOutcome> captureScreenshot(std::shared_ptr<Shared> s, CancellationToken token,
                                                 std::function<void()> checked)
{
    ScreenshotOutcome outcome;
    if (!s->d.screenCapture)
        co_return outcome;
    auto race = std::make_shared<CaptureRace>();
    CancellationSource stopDeadline;
    CancellationSource stopCapture;
    captureInto(s->d.screenCapture, stopCapture.token(), race, std::move(checked));
    deadlineInto(s->d.clock, s->d.captureDeadline, stopDeadline.token(), race);
    auto registration = token.onCancel([waker = race->waker] { waker->fire(false); });
    WakerAwaiter awaiter(race->waker);
    co_await awaiter;
    stopDeadline.cancel();
    // Late or no longer wanted: the capture stops at its next step.
    if (!race->result)
        stopCapture.cancel();
    if (race->result) {
        if (race->result->ok())
            outcome.screenshot = race->result->value();
        else
            outcome.error = race->result->error().uiMessage();
    } else if (!token.isCancelled()) {
        const ScreenCaptureError late =
            ScreenCaptureError::captureFailed(QStringLiteral("timed out after ") + secondsText(s->d.captureDeadline));
        s->log.notice("screenshot: {}", late.kindName());
        outcome.error = late.uiMessage();
    }
    co_return outcome;
}

QCoro::Task<std::optional<RewritePlace>> probePlace(std::shared_ptr<RewritePlaceProbing> places)
{
    if (!places)
        co_return std::nullopt;
    co_return co_await places->currentPlace();
}

QCoro::Task<std::optional<ScreenAnchor>> readyAnchor(std::optional<ScreenAnchor> anchor)
{
    co_return anchor;
}

// Raised once; coroutines wait for it.
struct Flag
{
    bool raised = false;
    std::vector<std::shared_ptr<Waker>> waiters;

    void raise()
    {
        if (raised)
            return;
        raised = true;
        const auto woken = std::move(waiters);
        waiters.clear();
        for (const auto &waker : woken)
            waker->fire(true);
    }
};

// A session's screenshot: the capture runs beside the pill, which opens
// without waiting for its pixels; the outcome is attached to the pill when it
// comes (within the capture's deadline), and a request sent before then goes
// without it. The pill does wait until the capture has read and checked the
// application in front: taking the keyboard, the pill comes to the front.
struct ScreenshotSlot
{
    std::optional<ScreenshotOutcome> outcome;
    bool attached = false;
    Flag checked;
    Flag taken;

    void settle(ScreenshotOutcome result)
    {
        outcome = std::move(result);
        checked.raise();
        taken.raise();
    }
};

// True once `flag` (held by `owner`) is raised; false when `token` was cancelled first.
QCoro::Task<bool> raisedFlag(std::shared_ptr<ScreenshotSlot> owner, Flag *flag, CancellationToken token)
{
    if (flag->raised)
        co_return true;
    auto waker = std::make_shared<Waker>();
    flag->waiters.push_back(waker);
    auto registration = token.onCancel([waker] { waker->fire(false); });
    WakerAwaiter awaiter(waker);
    co_await awaiter;
    co_return flag->raised && !token.isCancelled() && owner;
}

QCoro::Task<bool> screenshotSettled(std::shared_ptr<ScreenshotSlot> slot, CancellationToken token)
{
    Flag *taken = &slot->taken;
    auto wait = raisedFlag(std::move(slot), taken, token);
    co_return co_await std::move(wait);
}

QCoro::Task<void> captureIntoSlot(std::shared_ptr<Shared> s, CancellationToken token,
                                  std::shared_ptr<ScreenshotSlot> slot)
{
    const TimePoint started = s->d.clock->now();
    auto capture = captureScreenshot(s, token, [slot] { slot->checked.raise(); });
    ScreenshotOutcome shot = co_await std::move(capture);
    if (!token.isCancelled())
        s->log.info("ask: screenshot in {} ms", qint64(toSeconds(s->d.clock->now() - started) * 1000));
    slot->settle(std::move(shot));
}

// Gives the pill the screenshot (or the message shown instead) once, as
// soon as it is in hand.
void attachScreenshot(const std::shared_ptr<Shared> &s, ScreenshotSlot &slot)
{
    if (slot.attached || !slot.outcome)
        return;
    slot.attached = true;
    s->d.presenter->attachScreenshot(slot.outcome->screenshot, slot.outcome->error);
}

QCoro::Task<void> attachWhenTaken(std::shared_ptr<Shared> s, CancellationToken token,
                                  std::shared_ptr<ScreenshotSlot> slot)
{
    const bool settled = co_await screenshotSettled(slot, token);
    if (!settled || token.isCancelled())
        co_return;
    attachScreenshot(s, *slot);
}

// Gathers the context and opens the pill; nothing when cancelled meanwhile.
// The pill opens once the selection and the place are known and the
// screenshot has read and checked the application in front (the copy of the
// selection and those checks must see the application before the pill takes
// the keyboard); the screenshot's pixels come on beside it. The anchor's
// probe runs alongside.
QCoro::Task<std::optional<QString>> selectionOf(std::shared_ptr<Shared> s, CancellationToken token, bool knownEmpty)
{
    // A failed capture counts as no selection.
    if (knownEmpty)
        co_return std::nullopt;
    auto captured = co_await s->d.textBridge->captureSelection(token);
    if (!captured.ok())
        co_return std::nullopt;
    co_return captured.value();
}

QCoro::Task<std::optional<Session>> presentSession(std::shared_ptr<Shared> s, CancellationToken token,
                                                   PopupMicBehavior mic, QCoro::Task<std::optional<ScreenAnchor>> anchorProbe,
                                                   bool noSelection = false)
{
    // Where the user is, the selection and the screenshot, all at once.
    const TimePoint started = s->d.clock->now();
    auto slot = std::make_shared<ScreenshotSlot>();
    if (s->d.screenCapture)
        captureIntoSlot(s, token, slot);
    else
        slot->settle(ScreenshotOutcome{});
    auto placeTask = probePlace(s->d.places);
    auto selectionTask = selectionOf(s, token, noSelection);
    std::optional<QString> selection = co_await selectionTask;
    std::optional<RewritePlace> place = co_await placeTask;
    const std::optional<ScreenAnchor> anchor = co_await anchorProbe;
    auto checkedTask = raisedFlag(slot, &slot->checked, token);
    co_await std::move(checkedTask);
    if (token.isCancelled())
        co_return std::nullopt;
    s->log.info("ask: pill opens {} ms after the request (screenshot {})",
                qint64(toSeconds(s->d.clock->now() - started) * 1000), slot->outcome ? "taken" : "still running");

    // White space alone still counts as a selection to rewrite.
    const PopupMode mode = selection && !selection->isEmpty() ? PopupMode::rewrite : PopupMode::reply;
    std::optional<Screenshot> screenshot;
    std::optional<ScreenCaptureErrorMessage> screenshotError;
    if (slot->outcome) {
        slot->attached = true;
        screenshot = slot->outcome->screenshot;
        screenshotError = slot->outcome->error;
    }
    Session session;
    session.events = s->d.presenter->present(selection.value_or(QString()), mode, std::move(screenshot),
                                             std::move(screenshotError), anchor, mic);
    session.mode = mode;
    session.selection = selection;
    session.place = place;
    session.screenshot = slot;
    if (!slot->attached)
        attachWhenTaken(s, token, slot);
    co_return std::optional<Session>(std::move(session));
}

void scheduleRecovery(std::shared_ptr<Shared> s);

QCoro::Task<void> returnToIdle(std::shared_ptr<Shared> s, CancellationToken token)
{
    const bool slept = co_await s->d.clock->sleep(ScreenshotPopupCoordinator::recoveryDelay, token);
    if (!slept || token.isCancelled())
        co_return;
    s->report(RewriteStatus::idle());
}

void scheduleRecovery(std::shared_ptr<Shared> s)
{
    if (s->recovery)
        s->recovery->cancel();
    s->recovery.emplace();
    returnToIdle(s, s->recovery->token());
}

void failInPill(const std::shared_ptr<Shared> &s, PopupPresenting &presenter, const QString &message)
{
    presenter.streamFailed(message);
    s->report(RewriteStatus::error(message));
    scheduleRecovery(s);
}

void reportStreamError(const std::shared_ptr<Shared> &s, const AIClientError &error, PopupPresenting &presenter)
{
    if (RewriteErrorMapping::isLimit(error)) {
        presenter.streamHitLimit(ScreenshotPopupCoordinator::weeklyLimitMessage());
        s->report(RewriteStatus::idle());
        return;
    }
    failInPill(s, presenter, RewriteErrorMapping::message(error));
}

QCoro::Task<void> runStream(std::shared_ptr<Shared> s, CancellationToken token, CompletionRequest request,
                            std::shared_ptr<PopupPresenting> presenter)
{
    // The screenshot goes as the pill holds it when the request is sent: the
    // user may have removed it, and one whose chip was not on the screen
    // before the request (still coming, or come too late) is not sent. A
    // request never waits for it.
    if (const std::optional<Screenshot> screenshot = presenter->currentScreenshot()) {
        request.screenshot = screenshot->jpegData;
        request.screenshotApp = screenshot->sourceAppName;
        request.screenshotTitle = screenshot->sourceWindowTitle;
    }
    // Dropping the reply at the end cancels a request still running.
    AIReplyStream reply = s->d.aiClient->complete(request);
    bool anything = false;
    for (;;) {
        std::optional<QString> piece = co_await reply.next(token);
        if (token.isCancelled())
            co_return;
        if (!piece)
            break;
        anything = true;
        presenter->appendDelta(*piece);
    }
    if (const auto &error = reply.error()) {
        if (error->kind == AIClientError::Kind::canceled)
            co_return;
        reportStreamError(s, *error, *presenter);
        co_return;
    }
    // An empty reply would paste nothing over the selection and look like success.
    if (!anything) {
        failInPill(s, *presenter, ScreenshotPopupCoordinator::emptyReplyMessage());
        co_return;
    }
    presenter->streamFinished();
}

void startStream(const std::shared_ptr<Shared> &s, const Session &, const QString &prompt,
                 std::optional<QString> selection, PopupInputSource source, std::optional<PopupAction> activePill,
                 bool editInPlace, bool secretPrompt = false)
{
    if (s->stream)
        s->stream->cancel();
    s->stream.emplace();
    auto presenter = s->d.presenter;
    presenter->beginStream(activePill);
    s->report(RewriteStatus::working());
    CompletionRequest request(source == PopupInputSource::spoken ? ProxyMode::askVoice : ProxyMode::askText, prompt,
                              std::move(selection));
    request.editInPlace = editInPlace;
    request.intentIsSecret = secretPrompt;
    runStream(s, s->stream->token(), std::move(request), presenter);
}

void cancelStream(const std::shared_ptr<Shared> &s)
{
    if (s->stream)
        s->stream->cancel();
    s->stream.reset();
}

void copyFallback(const std::shared_ptr<Shared> &s, const QString &text, const QString &howToPaste = QString())
{
    s->d.presenter->showCopyFallback(text, howToPaste);
    s->report(RewriteStatus::success());
}

// Inserts a finished reply; returns true when the session is over.
QCoro::Task<bool> insertReply(std::shared_ptr<Shared> s, CancellationToken token, const Session &session, QString text)
{
    auto presenter = s->d.presenter;
    if (session.mode == PopupMode::rewrite) {
        const QStringList critical = criticalValues(session.selection.value_or(QString()));
        for (const QString &value : critical) {
            if (!text.contains(value, Qt::CaseSensitive)) {
                const QString message = ScreenshotPopupCoordinator::droppedSecretMessage();
                presenter->applyFailed(message);
                s->report(RewriteStatus::error(message));
                scheduleRecovery(s);
                co_return false;
            }
        }
    }
    if (text.isEmpty()) {
        const QString message = ScreenshotPopupCoordinator::emptyReplyMessage();
        presenter->applyFailed(message);
        s->report(RewriteStatus::error(message));
        scheduleRecovery(s);
        co_return false;
    }

    co_await presenter->yieldKeyFocusToTarget();
    if (token.isCancelled())
        co_return true;

    // Only into the application and field where the request started.
    bool sameWindow = false;
    if (session.place && s->d.places) {
        std::optional<RewritePlace> now = co_await probePlace(s->d.places);
        if (token.isCancelled())
            co_return true;
        if (!now || !session.place->stillAt(*now)) {
            s->log.notice("ask: the user moved away; the reply goes to the clipboard");
            copyFallback(s, text);
            co_return false;
        }
        sameWindow = session.place->window != 0 && now->window == session.place->window;
    }

    const FocusAssessment assessment = co_await s->d.textBridge->assessFocusedTarget(token);
    if (token.isCancelled())
        co_return true;
    bool paste = false;
    switch (assessment) {
    case FocusAssessment::editable: paste = true; break;
    case FocusAssessment::nonInput: paste = false; break;
    case FocusAssessment::unknown:
    case FocusAssessment::unanswered:
    case FocusAssessment::none: {
        const bool trusted = co_await s->d.textBridge->consumptionIsTrustworthy(presenter->targetAppPid());
        if (token.isCancelled())
            co_return true;
        // A page that shows no field (a web engine without its tree) still
        // takes the paste when the user is where the request started: the
        // same application and the same window are in front.
        paste = trusted || sameWindow;
        break;
    }
    }
    if (!paste) {
        copyFallback(s, text);
        co_return false;
    }

    std::optional<PasteTarget> target;
    if (session.place)
        target = PasteTarget(session.place->pid, session.place->window);
    else if (const auto pid = presenter->targetAppPid())
        target = PasteTarget(*pid);
    // A paste under way is not interrupted: cutting it short could let the
    // target read the restored clipboard instead of the reply.
    auto pasted = co_await s->d.textBridge->replaceSelection(text, target);
    if (token.isCancelled())
        co_return true;
    // Not read, and the user's own copy made meanwhile holds the clipboard:
    // it stays, and the pill does not offer the reply as copied.
    if (!pasted.ok() && pasted.error() == TextBridgeError::pasteSupplanted) {
        const QString message = RewriteErrorMapping::message(pasted.error());
        presenter->applyFailed(message);
        s->report(RewriteStatus::error(message));
        scheduleRecovery(s);
        co_return false;
    }
    if (!pasted.ok()) {
        // Not typed into an editor that takes the paste chord for a command,
        // or into a terminal: their own key puts the reply in.
        QString howToPaste;
        if (pasted.error() == TextBridgeError::pasteNotSent)
            howToPaste = RewriteHUDCopy::copiedForOwnKeys(session.place ? session.place->ownPasteKey : QString());
        else if (session.place && session.place->terminal && !session.place->terminalPasteKey.isEmpty())
            howToPaste = RewriteHUDCopy::copiedForTerminal(session.place->terminalPasteKey);
        copyFallback(s, text, howToPaste);
        co_return false;
    }
    s->report(RewriteStatus::success());
    presenter->dismiss();
    co_await s->d.clock->sleep(ScreenshotPopupCoordinator::successPause, token);
    if (!token.isCancelled())
        s->report(RewriteStatus::idle());
    co_return true;
}

QCoro::Task<void> pump(std::shared_ptr<Shared> s, CancellationToken token, Session session)
{
    for (;;) {
        std::optional<PopupEvent> event = co_await session.events.next(token);
        // A newer request took over: end without a word.
        if (!event || token.isCancelled())
            co_return;
        switch (event->kind) {
        case PopupEvent::Kind::pillTapped:
            if (session.mode == PopupMode::rewrite)
                startStream(s, session, PopupActions::instruction(event->action), session.selection,
                            PopupInputSource::typed, event->action, true);
            break;
        case PopupEvent::Kind::customSubmitted: {
            const bool rewrite = session.mode == PopupMode::rewrite;
            startStream(s, session, event->text, rewrite ? session.selection : std::nullopt, event->source,
                        std::nullopt, rewrite, event->secret);
            break;
        }
        case PopupEvent::Kind::applyResult: {
            cancelStream(s);
            const bool over = co_await insertReply(s, token, session, event->text);
            if (over)
                co_return;
            break;
        }
        case PopupEvent::Kind::upgradeRequested:
            cancelStream(s);
            if (s->d.settingsOpener)
                s->d.settingsOpener->openUpgrade();
            s->d.presenter->dismiss();
            s->report(RewriteStatus::idle());
            co_return;
        case PopupEvent::Kind::dismissed:
            cancelStream(s);
            s->report(RewriteStatus::idle());
            co_return;
        }
    }
}

QCoro::Task<void> runSession(std::shared_ptr<Shared> s, CancellationToken token, PopupMicBehavior mic,
                             QCoro::Task<std::optional<ScreenAnchor>> anchor, bool noSelection = false)
{
    std::optional<Session> session = co_await presentSession(s, token, mic, std::move(anchor), noSelection);
    if (!session || token.isCancelled())
        co_return;
    co_await pump(s, token, std::move(*session));
}

QCoro::Task<void> gateThenStart(std::shared_ptr<Shared> s, quint64 entry, QCoro::Task<std::optional<ScreenAnchor>> anchor,
                                std::optional<QCoro::Task<FocusAssessment>> askedGate = std::nullopt,
                                bool noSelection = false, std::optional<QCoro::Task<bool>> passwordField = std::nullopt)
{
    const TimePoint started = s->d.clock->now();
    auto gate = askedGate ? std::move(*askedGate) : s->d.textBridge->assessFocusedTarget();
    const FocusAssessment assessment = co_await std::move(gate);
    const bool password = passwordField && co_await std::move(*passwordField);
    s->log.notice("tap focus gate: {}{} ({} ms)", caseName(assessment), password ? " (password field)" : "",
                  qint64(toSeconds(s->d.clock->now() - started) * 1000));
    // A field known not to take text leaves everything as it is, and so does
    // a newer trigger that came in while the gate was asking (the keys held
    // since the tap are the newer one's).
    if (entry != s->entries)
        co_return;
    // Nothing typed into a password field is ever asked about: the keys held
    // since the tap go to the field, never shown in a pill nor sent. Nor
    // does a pill take them where the focus was not told in time (a list on
    // a busy machine as much as a field): they go where they were typed.
    if (assessment == FocusAssessment::nonInput || assessment == FocusAssessment::unanswered || password) {
        s->d.presenter->releaseKeyboard();
        co_return;
    }
    s->cancelInFlight();
    co_await runSession(s, s->newSession(), PopupMicBehavior::off, std::move(anchor), noSelection);
}

QCoro::Task<void> beginPushToTalkTask(std::shared_ptr<Shared> s, CancellationToken token, std::optional<ScreenAnchor> anchor)
{
    const FocusAssessment assessment = co_await s->d.textBridge->assessFocusedTarget(token);
    s->log.notice("focus gate: {}", caseName(assessment));
    if (token.isCancelled())
        co_return;
    if (assessment == FocusAssessment::nonInput) {
        s->awaitingFocusGateRelease = true;
        Session session;
        session.events = s->d.presenter->present(QString(), PopupMode::reply, std::nullopt, std::nullopt, anchor,
                                                 PopupMicBehavior::off);
        s->d.presenter->showFocusGuidance(ScreenshotPopupCoordinator::focusGuidanceMessage());
        co_await pump(s, token, std::move(session));
        co_return;
    }
    s->awaitingFocusGateRelease = false;
    co_await runSession(s, token, PopupMicBehavior::pushToTalk, readyAnchor(anchor));
}

} // namespace

ScreenshotPopupCoordinator::ScreenshotPopupCoordinator(Dependencies dependencies)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->d = std::move(dependencies);
    Q_ASSERT(m_shared->d.clock);
    auto [stream, continuation] = AsyncStream<RewriteStatus>::create();
    m_status = std::move(stream);
    m_shared->continuation = std::move(continuation);
}

ScreenshotPopupCoordinator::~ScreenshotPopupCoordinator()
{
    m_shared->cancelInFlight();
}

void ScreenshotPopupCoordinator::cancelInFlight()
{
    m_shared->cancelInFlight();
}

void ScreenshotPopupCoordinator::start(std::optional<ScreenAnchor> anchor)
{
    ++m_shared->entries;
    m_shared->cancelInFlight();
    runSession(m_shared, m_shared->newSession(), PopupMicBehavior::autoRecord, readyAnchor(anchor));
}

void ScreenshotPopupCoordinator::startText(std::optional<ScreenAnchor> anchor, bool requiresFocusedField)
{
    const quint64 entry = ++m_shared->entries;
    if (requiresFocusedField) {
        gateThenStart(m_shared, entry, readyAnchor(anchor));
        return;
    }
    m_shared->cancelInFlight();
    runSession(m_shared, m_shared->newSession(), PopupMicBehavior::off, readyAnchor(anchor));
}

void ScreenshotPopupCoordinator::startTapText(TapProbes probes)
{
    const quint64 entry = ++m_shared->entries;
    gateThenStart(m_shared, entry, std::move(probes.anchor), std::move(probes.gate), probes.noSelection,
                  std::move(probes.passwordField));
}

void ScreenshotPopupCoordinator::beginPushToTalk(std::optional<ScreenAnchor> anchor)
{
    ++m_shared->entries;
    m_shared->cancelInFlight();
    beginPushToTalkTask(m_shared, m_shared->newSession(), anchor);
}

void ScreenshotPopupCoordinator::endPushToTalk()
{
    if (m_shared->awaitingFocusGateRelease) {
        m_shared->awaitingFocusGateRelease = false;
        if (m_shared->current)
            m_shared->current->cancel();
        m_shared->current.reset();
        m_shared->d.presenter->dismiss();
        m_shared->report(RewriteStatus::idle());
        return;
    }
    m_shared->d.presenter->endPushToTalk();
}

void ScreenshotPopupCoordinator::cancelPushToTalk()
{
    m_shared->awaitingFocusGateRelease = false;
    m_shared->d.presenter->dismiss();
}

} // namespace solvane
