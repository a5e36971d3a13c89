#include "Rewrite/RewriteCoordinator.h"

#include "Masking/CriticalValues.h"
#include "Rewrite/RewriteErrorMapping.h"
#include "Rewrite/RewriteGuard.h"
#include "Rewrite/RewriteHUDCopy.h"

namespace solvane {

// State of the coordinator that its rewrites share; main thread only.
struct RewriteCoordinator::Shared
{
    AsyncStream<RewriteStatus>::Continuation continuation;
    // The last status reported; a rewrite cancelled after `working` or
    // `success` leaves it open, and the next rewrite closes it.
    RewriteStatus lastReported = RewriteStatus::idle();
    // "Rewriting" is up with no automatic hiding.
    bool workingShown = false;
    // Rewrites started and not yet ended.
    int running = 0;
};

// One rewrite. It holds its own references to everything it uses, so it may
// outlive the coordinator; the coordinator cancels it when it goes.
struct RewriteCoordinator::Run
{
    std::shared_ptr<TextBridging> textBridge;
    std::shared_ptr<AIStreaming> aiClient;
    std::shared_ptr<RewriteHUDPresenting> hud;
    std::shared_ptr<RewritePlaceProbing> places;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Shared> shared;
    CancellationToken token;
    std::optional<QPointF> anchor;
    // An anchor still being probed when the rewrite started.
    std::optional<QCoro::Task<std::optional<QPointF>>> pendingAnchor;

    bool cancelled() const { return token.isCancelled(); }

    // Takes the anchor from its probe, once, before anything is shown.
    QCoro::Task<void> settleAnchor()
    {
        if (!pendingAnchor)
            co_return;
        QCoro::Task<std::optional<QPointF>> probe = std::move(*pendingAnchor);
        pendingAnchor.reset();
        anchor = co_await std::move(probe);
    }

    void report(RewriteStatus status) const
    {
        shared->lastReported = status;
        shared->continuation.push(std::move(status));
    }

    void showWorking() const
    {
        hud->showWorking(anchor);
        shared->workingShown = true;
    }
    void showGuard(const QString &message) const
    {
        hud->showGuard(message);
        shared->workingShown = false;
    }
    void showLimit(const QString &message) const
    {
        hud->showLimit(message);
        shared->workingShown = false;
    }
    void showCopied(const QString &text) const
    {
        hud->showCopied(text);
        shared->workingShown = false;
    }
    void showDone() const
    {
        hud->showDone();
        shared->workingShown = false;
    }

    // A rewrite that ends with nothing done says why, at the text; the note
    // also takes the place of a "Rewriting" left up by a cancelled rewrite,
    // and `working` reported by it is taken back.
    void endWithNote(const QString &message) const
    {
        hud->showNote(message, anchor);
        shared->workingShown = false;
        if (shared->lastReported != RewriteStatus::idle())
            report(RewriteStatus::idle());
    }

    void fail(const QString &message) const
    {
        showGuard(message);
        report(RewriteStatus::idle());
    }
};

RewriteCoordinator::RewriteCoordinator(std::shared_ptr<TextBridging> textBridge, std::shared_ptr<AIStreaming> aiClient,
                                       std::shared_ptr<RewriteHUDPresenting> hud,
                                       std::shared_ptr<RewritePlaceProbing> places, std::shared_ptr<Clock> clock)
    : m_textBridge(std::move(textBridge))
    , m_aiClient(std::move(aiClient))
    , m_hud(std::move(hud))
    , m_places(std::move(places))
    , m_clock(std::move(clock))
    , m_shared(std::make_shared<Shared>())
{
    auto [stream, continuation] = AsyncStream<RewriteStatus>::create();
    m_status = std::move(stream);
    m_shared->continuation = std::move(continuation);
}

RewriteCoordinator::~RewriteCoordinator()
{
    if (m_current)
        m_current->cancel();
}

bool RewriteCoordinator::isRunning() const
{
    return m_shared->running > 0;
}

void RewriteCoordinator::start(ShortcutAction action, std::optional<QPointF> anchor)
{
    auto run = newRun(action);
    if (!run)
        return;
    run->anchor = anchor;
    // The task owns itself once started; dropping its handle does not stop it.
    rewrite(std::move(run));
}

void RewriteCoordinator::start(ShortcutAction action, QCoro::Task<std::optional<QPointF>> anchor)
{
    auto run = newRun(action);
    if (!run)
        return;
    run->pendingAnchor.emplace(std::move(anchor));
    rewrite(std::move(run));
}

std::shared_ptr<RewriteCoordinator::Run> RewriteCoordinator::newRun(ShortcutAction action)
{
    if (action != ShortcutAction::instantRewrite)
        return nullptr;
    if (m_current)
        m_current->cancel();
    m_current.emplace();

    auto run = std::make_shared<Run>();
    run->textBridge = m_textBridge;
    run->aiClient = m_aiClient;
    run->hud = m_hud;
    run->places = m_places;
    run->clock = m_clock;
    run->shared = m_shared;
    run->token = m_current->token();
    return run;
}

namespace {

QCoro::Task<std::optional<RewritePlace>> probePlace(std::shared_ptr<RewritePlaceProbing> places)
{
    if (!places)
        co_return std::nullopt;
    co_return co_await places->currentPlace();
}

// Counts a rewrite as running for the life of its task.
struct RunningMark
{
    explicit RunningMark(int &counter) : m_counter(counter) { ++m_counter; }
    ~RunningMark() { --m_counter; }
    int &m_counter;
};

} // namespace

QCoro::Task<void> RewriteCoordinator::rewrite(std::shared_ptr<Run> run)
{
    RunningMark mark(run->shared->running);

    // Where the user is, read while the copy goes out, so the reply can be
    // pasted only there.
    auto startPlaceTask = probePlace(run->places);
    // Whether the focus takes text, judged while the copy goes out: a list
    // or a button copies its item, and reads a paste it then refuses.
    auto focusTask = run->textBridge->assessFocusedTarget(run->token);

    // Read the selection; with nothing selected the run ends saying so.
    auto captured = co_await run->textBridge->captureSelection(run->token);
    std::optional<RewritePlace> startPlace = co_await startPlaceTask;
    const FocusAssessment focus = co_await std::move(focusTask);
    if (run->cancelled())
        co_return;
    if (!captured.ok()) {
        if (captured.error() == TextBridgeError::canceled)
            co_return;
        // Shown at the anchor: "Rewriting" fixes where the sentence appears.
        co_await run->settleAnchor();
        if (run->cancelled())
            co_return;
        run->showWorking();
        run->fail(RewriteErrorMapping::message(captured.error()));
        co_return;
    }
    // Blank selections end as empty ones; an oversized one is refused after
    // the working state shows, so the sentence appears at the text.
    // Nothing a focus that takes no text copied is rewritten: no request.
    // A focus not told in time is tried as one that cannot be told: the
    // copy changes nothing in the document, only a copied selection is
    // rewritten, and the reply goes back only where it started.
    if (focus == FocusAssessment::nonInput) {
        co_await run->settleAnchor();
        if (run->cancelled())
            co_return;
        run->endWithNote(RewriteHUDCopy::notText());
        co_return;
    }
    const QString selection = captured.value().value_or(QString());
    const RewriteGuardOutcome verdict = RewriteGuard::check(selection);
    if (!captured.value() || verdict.kind == RewriteGuardOutcome::Kind::empty) {
        co_await run->settleAnchor();
        if (run->cancelled())
            co_return;
        run->endWithNote(RewriteHUDCopy::nothingSelected());
        co_return;
    }
    run->report(RewriteStatus::working());
    if (verdict.kind == RewriteGuardOutcome::Kind::oversized) {
        co_await run->settleAnchor();
        if (run->cancelled())
            co_return;
        run->showWorking();
        run->fail(RewriteHUDCopy::tooLong());
        co_return;
    }

    // Ask for the rewrite and gather the streamed reply.
    CompletionRequest request;
    request.mode = ProxyMode::quickRewrite;
    request.intent = selection;
    request.editInPlace = true;
    QString reply;
    {
        // Dropping the stream at the end of this block cancels a request
        // still running.
        AIReplyStream stream = run->aiClient->complete(request);
        // "Rewriting" goes up once the request is masked (off the main
        // thread) and sent: putting a window on screen first would hold the
        // request back by as long as that takes. A request slow to leave
        // does not keep it off the screen for longer than sentWaitLimit.
        co_await run->settleAnchor();
        if (run->cancelled())
            co_return;
        if (const auto sent = stream.sent(); sent && !sent->isCancelled()) {
            CancellationSource wake;
            auto onSent = sent->onCancel([wake]() mutable { wake.cancel(); });
            auto onCancelled = run->token.onCancel([wake]() mutable { wake.cancel(); });
            co_await run->clock->sleep(sentWaitLimit, wake.token());
            if (run->cancelled())
                co_return;
        }
        run->showWorking();
        for (;;) {
            std::optional<QString> piece = co_await stream.next(run->token);
            if (run->cancelled())
                co_return;
            if (!piece)
                break;
            reply += *piece;
        }
        if (const auto &error = stream.error()) {
            if (error->kind == AIClientError::Kind::canceled)
                co_return;
            if (RewriteErrorMapping::isLimit(*error)) {
                run->showLimit(weeklyLimitMessage());
                run->report(RewriteStatus::idle());
            } else {
                run->fail(RewriteErrorMapping::message(*error));
            }
            co_return;
        }
    }

    // An empty reply fails; a reply of white space is still content.
    if (reply.isEmpty()) {
        run->fail(RewriteHUDCopy::emptyResult());
        co_return;
    }

    // A reply that lost a secret or card number of the selection is not applied.
    const QStringList critical = criticalValues(selection);
    for (const QString &value : critical) {
        if (!reply.contains(value, Qt::CaseSensitive)) {
            run->fail(droppedSecretMessage());
            co_return;
        }
    }

    // Wait for the user to come back where the rewrite started.
    const bool back = co_await run->hud->untilBack(run->token);
    if (run->cancelled())
        co_return;

    // The wait also ends when the display closes, a note replaces it or it
    // runs out; the reply then goes to the clipboard rather than into
    // another window.
    bool pasteHere = back;
    if (pasteHere && startPlace) {
        std::optional<RewritePlace> now = co_await probePlace(run->places);
        if (run->cancelled())
            co_return;
        pasteHere = now && startPlace->stillAt(*now);
    }

    // Paste the reply. A paste under way is not interrupted: cutting it short could
    // let the target read the restored clipboard instead of the reply. The
    // bridge pastes only while the start place's window is still in front, so
    // a switch after the check above sends the reply to the clipboard instead.
    if (pasteHere) {
        std::optional<PasteTarget> target;
        if (startPlace)
            target = PasteTarget(startPlace->pid, startPlace->window);
        auto pasted = co_await run->textBridge->replaceSelection(reply, target);
        if (run->cancelled())
            co_return;
        // Not read, and the user's own copy made meanwhile holds the
        // clipboard: it stays, and nothing claims the reply is there.
        if (!pasted.ok() && pasted.error() == TextBridgeError::pasteSupplanted) {
            run->fail(RewriteErrorMapping::message(pasted.error()));
            co_return;
        }
        if (!pasted.ok() && pasted.error() == TextBridgeError::pasteNotTaken) {
            // The field was read back and kept its text: the reply is on the
            // clipboard, and the user is told it did not go in.
            run->fail(RewriteErrorMapping::message(pasted.error()));
            co_return;
        }
        // An editor whose paste chord is a command got none: the reply is
        // on the clipboard, for its own key.
        if (!pasted.ok() && pasted.error() == TextBridgeError::pasteNotSent)
            run->showGuard(RewriteHUDCopy::copiedForOwnKeys(startPlace ? startPlace->ownPasteKey : QString()));
        // A terminal took the reply at its prompt: nothing was rewritten,
        // and its Ctrl+Z would stop the program in front.
        else if (pasted.ok() && startPlace && startPlace->terminal)
            run->showGuard(RewriteHUDCopy::typedAtPrompt());
        // Read by a field known to take text, or seen to lose its selection
        // and read the reply in its place: rewritten. Elsewhere the read is
        // all that is known.
        else if (pasted.ok() && (focus == FocusAssessment::editable || pasted.value() == PasteOutcome::selectionReplaced))
            run->showDone();
        else if (pasted.ok())
            run->showGuard(RewriteHUDCopy::pastedUnchecked());
        // A terminal that did not read it pastes with a key of its own.
        else if (startPlace && startPlace->terminal && !startPlace->terminalPasteKey.isEmpty())
            run->showGuard(RewriteHUDCopy::copiedForTerminal(startPlace->terminalPasteKey));
        else
            run->showCopied(reply);
    } else {
        run->showCopied(reply);
    }
    run->report(RewriteStatus::success());

    // Back to idle a second later.
    co_await run->clock->sleep(seconds(1.0), run->token);
    if (run->cancelled())
        co_return;
    run->report(RewriteStatus::idle());
}

} // namespace solvane
