#include "TextBridge/TextBridge.h"

#include "Masking/ClipboardText.h"
#include "TextBridge/CursorPasteSelection.h"
#include "Platform/Workspace/TerminalEmulators.h"
#include "TextBridge/FocusRoles.h"
#include "TextBridge/FocusedField.h"
#include "TextBridge/PasteConfirmation.h"

namespace solvane {

namespace {

TextBridgeError toBridgeError(KeyEventError error)
{
    return error == KeyEventError::cancelled ? TextBridgeError::canceled : TextBridgeError::syntheticEventFailed;
}

bool offersFiles(const QStringList &types)
{
    const QStringList fileTypes = PasteboardContent::fileUrlTypes();
    for (const QString &type : types) {
        if (fileTypes.contains(type))
            return true;
    }
    return false;
}

QCoro::Task<std::optional<PasteConfirmation::Before>> noField()
{
    co_return std::nullopt;
}

} // namespace

TextBridge::TextBridge(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_classifier(m_deps.accessibility)
    , m_terminalFocus(m_deps.terminals)
    , m_log(QStringLiteral("textbridge"))
{
    Q_ASSERT(m_deps.clock);
    if (!m_deps.accessibilityCheck) {
        auto ax = m_deps.accessibility;
        m_deps.accessibilityCheck = [ax] { return ax && ax->isTrusted(); };
    }
}

TextBridge::~TextBridge()
{
    releaseHeldReply("the application quits");
    if (m_echo) {
        m_echo->ended = true;
        m_echo->stop.cancel();
    }
}

void TextBridge::hold(std::shared_ptr<Pasteboard> board, std::shared_ptr<PasteOffer> offer, PasteboardContent saved)
{
    releaseHeldReply("another reply is held");
    auto held = std::make_shared<HeldReply>();
    held->count = board->changeCount();
    held->board = std::move(board);
    held->offer = std::move(offer);
    held->saved = std::move(saved);
    held->until = m_deps.clock->now() + heldReplyTime;
    m_held = held;
    // Runs on by itself; it holds no reference to this object.
    [[maybe_unused]] auto watch = watchHeldReply(std::move(held), m_deps.clock, m_log);
}

void TextBridge::releaseHeldReply(const char *why)
{
    if (!m_held)
        return;
    const std::shared_ptr<HeldReply> held = std::exchange(m_held, nullptr);
    if (held->ended)
        return;
    held->ended = true;
    held->stop.cancel();
    if (held->board->changeCount() != held->count)
        return;
    restore(*held->board, held->saved);
    m_log.notice("paste: a held reply was not read and the user's clipboard is back ({})", why);
}

QCoro::Task<> TextBridge::watchHeldReply(std::shared_ptr<HeldReply> held, std::shared_ptr<Clock> clock, Log log)
{
    const CancellationToken stopped = held->stop.token();
    while (!held->ended) {
        if (held->board->changeCount() != held->count) {
            held->ended = true;
            log.notice("paste: a held reply was replaced by another copy; that copy stays");
            co_return;
        }
        if (held->offer->isConsumed()) {
            // Let the reader finish before the old content comes back.
            if (!co_await clock->sleep(pasteSettle, stopped) || held->ended)
                co_return;
            held->ended = true;
            if (held->board->changeCount() == held->count)
                restore(*held->board, held->saved);
            log.notice("paste: a held reply was read and the user's clipboard is back");
            co_return;
        }
        if (clock->now() >= held->until) {
            held->ended = true;
            restore(*held->board, held->saved);
            log.notice("paste: a held reply was not read in time and the user's clipboard is back");
            co_return;
        }
        if (!co_await clock->sleep(std::min<Duration>(heldReplyPollInterval, held->until - clock->now()), stopped))
            co_return;
    }
}

void TextBridge::watchForCopyEcho(std::shared_ptr<Pasteboard> board, PasteboardContent saved, QString copied,
                                  quint32 window)
{
    auto echo = std::make_shared<CopyEcho>();
    echo->board = std::move(board);
    echo->saved = std::move(saved);
    echo->copied = std::move(copied);
    echo->window = window;
    echo->count = echo->board->changeCount();
    echo->restoredAt = m_deps.clock->now();
    m_echo = echo;
    // Runs on by itself; it holds no reference to this object.
    [[maybe_unused]] auto watch = watchCopyEcho(std::move(echo), m_deps.clock, m_log);
}

QCoro::Task<std::shared_ptr<const TextBridge::CopyEcho>> TextBridge::endCopyEcho()
{
    const std::shared_ptr<CopyEcho> echo = std::exchange(m_echo, nullptr);
    if (!echo || echo->ended)
        co_return std::shared_ptr<const CopyEcho>();
    echo->stop.cancel();
    const bool live = m_deps.clock->now() < echo->until();
    if (live && echo->board->changeCount() != echo->count)
        co_await undoIfEcho(echo, m_deps.clock, m_log, {});
    const bool stillOn = live && !echo->ended;
    echo->ended = true;
    co_return stillOn ? echo : std::shared_ptr<const CopyEcho>();
}

QCoro::Task<TextBridge::EchoLook> TextBridge::lookForEcho(const CopyEcho &echo, Pasteboard &board)
{
    auto owned = board.isOwnedByProcessOf(echo.window, copyEchoReadTimeout);
    const std::optional<QString> text = co_await board.readString(copyEchoReadTimeout);
    const bool sameProcess = co_await std::move(owned);
    if (sameProcess && text == echo.copied)
        co_return EchoLook::echo;
    if (!sameProcess && text == echo.saved.text())
        co_return EchoLook::usersStill;
    co_return EchoLook::another;
}

QCoro::Task<> TextBridge::undoIfEcho(std::shared_ptr<CopyEcho> echo, std::shared_ptr<Clock> clock, Log log,
                                     CancellationToken token)
{
    Pasteboard &board = *echo->board;
    const quint64 seen = board.changeCount();
    const EchoLook look = co_await lookForEcho(*echo, board);
    // Ended, or changed again while it was read: the next look judges that.
    if (token.isCancelled() || echo->ended || board.changeCount() != seen)
        co_return;
    if (look == EchoLook::usersStill) {
        echo->count = seen;
        co_return;
    }
    if (look == EchoLook::another) {
        echo->ended = true;
        log.notice("capture: a copy made after the user's clipboard came back is another one, and it stays");
        co_return;
    }
    restore(board, echo->saved);
    echo->count = board.changeCount();
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - echo->restoredAt);
    log.notice("capture: the application copied the selection again {} ms after the user's clipboard came back; "
               "the user's clipboard is back again",
               late.count());
}

QCoro::Task<> TextBridge::watchCopyEcho(std::shared_ptr<CopyEcho> echo, std::shared_ptr<Clock> clock, Log log)
{
    const CancellationToken stopped = echo->stop.token();
    while (!echo->ended && !stopped.isCancelled() && clock->now() < echo->until()) {
        if (echo->board->changeCount() != echo->count) {
            co_await undoIfEcho(echo, clock, log, stopped);
            continue;
        }
        if (!co_await clock->sleep(std::min<Duration>(copyEchoPollInterval, echo->until() - clock->now()), stopped))
            co_return;
    }
    echo->ended = true;
}

bool TextBridge::trusted() const
{
    return m_deps.accessibilityCheck();
}

std::optional<OwnPasteKey> TextBridge::ownPasteKey(const RunningApplication &front) const
{
    return CommandKeyEditors::ownPasteKey(front, m_deps.workspace->toolkitOf(front.pid));
}

KeyChord TextBridge::keyedFor(KeyChord chord, const std::optional<RunningApplication> &app) const
{
    // Qt's web engine (a web engine in a Qt application) takes a chord whose
    // events come at once for two while Qt's accessibility bridge is on: a
    // second paste, or a second copy that lands after the user's clipboard
    // came back.
    if (app && classify(app->pid) == TargetAppClass::webEngine && m_deps.workspace->toolkitOf(app->pid) == Toolkit::qt)
        chord.apartMs = qtWebEngineKeyGapMs;
    return chord;
}

TargetAppClass TextBridge::classify(qint32 pid) const
{
    return m_deps.workspace->isWebEngineApplication(pid) ? TargetAppClass::webEngine : TargetAppClass::native;
}

void TextBridge::restore(Pasteboard &board, const PasteboardContent &snapshot)
{
    if (snapshot.isEmpty())
        board.clear();
    else
        board.write(snapshot);
}

QCoro::Task<TextBridge::CaptureProbe> TextBridge::focusedElementSelectionHint(std::optional<qint32> frontmostPid,
                                                                             Deadline deadline)
{
    auto ax = m_deps.accessibility;
    const std::optional<AccessibleElement> element = co_await FocusedField::focusOfFrontmost(ax, frontmostPid, deadline);

    std::optional<AccessibleElement> target = element;
    if (frontmostPid) {
        bool isPage = !element;
        if (element && !deadline.passed()) {
            auto role = co_await ax->role(*element, FocusedField::callBound(deadline));
            isPage = role.ok() && FocusRoles::isWebArea(role.value());
        }
        if (isPage) {
            auto app = co_await FocusedField::openApplication(ax, *frontmostPid, deadline);
            if (app) {
                const AccessibleElement application = *app;
                auto field = co_await FocusedField::pageFocusedField(ax, application, element, deadline);
                if (field)
                    target = field;
            }
        }
    }
    CaptureProbe probe;
    // Without an answer in time the copy goes ahead: it finds out itself.
    if (deadline.passed())
        co_return probe;
    probe.hint = SelectionHint::other;
    if (!target)
        co_return probe;
    const AccessibleElement targetElement = *target;
    probe.focus = targetElement;
    auto role = co_await ax->role(targetElement, FocusedField::callBound(deadline));
    if (role.ok())
        probe.focusRole = role.value();
    if (role.ok() && FocusRoles::isSecureRole(role.value())) {
        probe.hint = SelectionHint::secure;
        co_return probe;
    }
    if (deadline.passed()) {
        probe.hint = SelectionHint::unanswered;
        co_return probe;
    }
    auto selected = co_await ax->selectedText(targetElement, FocusedField::callBound(deadline));
    // A spreadsheet's cell reports no selection while its editor has one:
    // the copy finds out.
    if (selected.ok() && selected.value().isEmpty())
        probe.hint = (role.ok() && !FocusRoles::tellsItsSelection(role.value())) ? SelectionHint::other : SelectionHint::empty;
    else if (selected.ok())
        probe.hint = SelectionHint::selected;
    else if (selected.error() == AccessibilityError::timedOut || deadline.passed())
        probe.hint = SelectionHint::unanswered;
    co_return probe;
}

QCoro::Task<TextBridge::CaptureProbe> TextBridge::probeForCapture()
{
    CaptureProbe probe;
    auto workspace = m_deps.workspace;
    probe.front = co_await workspace->frontmostApplication();
    // An editor whose Control keys are its own commands shows nothing of its
    // text on the bus: what the bus says of its focus tells nothing.
    if (probe.front && CommandKeyEditors::isCommandKeyEditor(*probe.front)) {
        probe.hint = SelectionHint::other;
        co_return probe;
    }
    const std::optional<qint32> frontPid = probe.front ? std::optional<qint32>(probe.front->pid) : std::nullopt;
    const Deadline hintDeadline(m_deps.clock, selectionHintDeadline);
    const CaptureProbe asked = co_await focusedElementSelectionHint(frontPid, hintDeadline);
    probe.hint = asked.hint;
    probe.focus = asked.focus;
    probe.focusRole = asked.focusRole;
    if (probe.front && m_terminalFocus.mayBeTerminal(*probe.front) && !TerminalEmulators::isTerminal(*probe.front))
        probe.focusView = co_await TerminalFocus::view(m_deps.accessibility, probe.focus, probe.focusRole, hintDeadline);
    co_return probe;
}

void TextBridge::prepareCapture()
{
    if (!trusted())
        return;
    m_prepared.emplace(probeForCapture());
    m_preparedAssessment.emplace(assessFocusedTargetNow());
    m_preparedAt = m_deps.clock->now();
}

QCoro::Task<std::optional<bool>> TextBridge::waitForChangeCount(quint64 count, Duration pollInterval, Duration timeout,
                                                                CancellationToken token)
{
    auto clock = m_deps.clock;
    auto board = m_deps.clipboard;
    // One deadline on the clock: a sleep that overruns on a busy machine
    // counts for what it took.
    const Deadline deadline(clock, timeout);
    quint64 current = board->changeCount();
    while (current <= count && !deadline.passed()) {
        const bool slept = co_await clock->sleep(deadline.bound(pollInterval), token);
        if (!slept)
            co_return std::nullopt;
        current = board->changeCount();
    }
    co_return current > count;
}

QCoro::Task<bool> TextBridge::waitUntilOwnedSincePassed(const PasteOffer &offer, CancellationToken token)
{
    auto clock = m_deps.clock;
    for (const Deadline told(clock, ownedSinceWait); offer.ownedSinceDue() && !told.passed();) {
        if (!co_await clock->sleep(told.bound(typesPollInterval), token))
            co_return false;
    }
    if (!offer.ownedSince())
        co_return true;
    co_return co_await clock->sleep(serverTick, token);
}

QCoro::Task<Result<std::optional<QString>, TextBridgeError>> TextBridge::captureSelection(CancellationToken token)
{
    using R = Result<std::optional<QString>, TextBridgeError>;
    if (!trusted())
        co_return R(TextBridgeError::accessibilityPermissionDenied);

    SerialGate::Pass pass = co_await m_gate.enter();
    // A reply held for a terminal gives way: the user's clipboard is back
    // before this operation saves it.
    releaseHeldReply("another operation begins");
    co_await endCopyEcho();
    if (token.isCancelled())
        co_return R(TextBridgeError::canceled);
    if (!trusted())
        co_return R(TextBridgeError::accessibilityPermissionDenied);

    // The probe prepared for this capture when there is a fresh one, else one now.
    std::optional<QCoro::Task<CaptureProbe>> prepared = std::exchange(m_prepared, std::nullopt);
    m_preparedAssessment.reset();
    if (prepared && m_deps.clock->now() - m_preparedAt > preparedFreshness)
        prepared.reset();
    CaptureProbe probe;
    if (prepared)
        probe = co_await std::move(*prepared);
    else
        probe = co_await probeForCapture();
    const std::optional<RunningApplication> &front = probe.front;
    const bool terminal = front && m_terminalFocus.profileFor(*front, probe.focusView).has_value();
    // An application whose copy chord is a command, or not known to copy.
    const bool ownKeys = front && !terminal && ownPasteKey(*front).has_value();
    const SelectionHint hint = probe.hint;
    if (hint == SelectionHint::empty || hint == SelectionHint::secure || token.isCancelled())
        co_return token.isCancelled() ? R(TextBridgeError::canceled) : R(std::optional<QString>());

    // In a terminal the copy chord would interrupt the running program, in
    // such an editor begin a command that swallows the user's next key or
    // leave its Insert mode, and in the Athena widgets insert text; their
    // selection is the primary selection (an editor holds it while its
    // region is active), as long as the application itself holds it.
    // Another application's last selection is not what the user means, and
    // must not be rewritten into the shell.
    if (front && (ownKeys || terminal)) {
        auto primary = m_deps.primary;
        const quint32 terminalWindow = front->window;
        bool ownSelection = false;
        if (terminalWindow != 0)
            ownSelection = co_await primary->isOwnedByProcessOf(terminalWindow);
        if (token.isCancelled())
            co_return R(TextBridgeError::canceled);
        if (!ownSelection)
            co_return R(std::optional<QString>());
        // A click in the terminal since it took the selection has cleared
        // the highlight: the text it still serves is not what the user sees.
        if (const auto press = m_deps.presses ? m_deps.presses->lastPressIn(terminalWindow) : std::nullopt) {
            const std::optional<quint32> told = co_await primary->ownerTimestamp();
            if (token.isCancelled())
                co_return R(TextBridgeError::canceled);
            // Server time wraps around: compare the signed difference.
            const auto after = [press](std::optional<quint32> time) { return time && qint32(*time - *press) >= 0; };
            // The terminal's own word, or else the server's: a terminal may
            // tell no time, or a time of its own that never moves (GTK 4's),
            // while the server saw it take the selection after the click.
            if (!after(told) && !after(primary->ownerChangedAt()))
                co_return R(std::optional<QString>());
        }
        auto text = co_await primary->readString();
        if (token.isCancelled())
            co_return R(TextBridgeError::canceled);
        if (!text || text->isEmpty())
            co_return R(std::optional<QString>());
        co_return R(text);
    }

    auto clipboard = m_deps.clipboard;
    const PasteboardContent snapshot = co_await clipboard->snapshot(clipboardSnapshotDeadline);
    const quint64 count = clipboard->changeCount();

    auto keys = m_deps.keys;
    const KeyChord chord = keyedFor(KeyChord::copy(), front);
    auto posted = co_await keys->post(chord, token);
    if (!posted.ok()) {
        restore(*clipboard, snapshot);
        co_return R(toBridgeError(posted.error()));
    }

    const Duration copyWait = hint == SelectionHint::other ? copyTimeout : expectedCopyTimeout;
    const auto moved = co_await waitForChangeCount(count, copyPollInterval, copyWait, token);
    if (!moved) {
        restore(*clipboard, snapshot);
        co_return R(TextBridgeError::canceled);
    }

    // The field said text is selected, yet the copy never reached the
    // clipboard: that is a failed copy, not an empty selection.
    if (!*moved && hint == SelectionHint::selected) {
        restore(*clipboard, snapshot);
        co_return R(TextBridgeError::pasteboardTimeout);
    }

    std::optional<QString> result;
    if (*moved) {
        // The text is read beside the look at the types: what a copy of
        // files offers as text is dropped once the types say so.
        auto textTask = clipboard->readString();
        const QStringList types = co_await clipboard->types();
        std::optional<QString> text = co_await std::move(textTask);
        if (!offersFiles(types))
            result = std::move(text);
    }
    restore(*clipboard, snapshot);
    // Qt's web engine may take the chord twice, its second copy landing
    // after this: the user's clipboard is kept from that.
    if (result && !result->isEmpty() && front && front->window != 0)
        watchForCopyEcho(clipboard, snapshot, *result, front->window);
    co_return R(result);
}

QCoro::Task<bool> TextBridge::hasFocusedEditableTarget()
{
    if (!trusted())
        co_return false;
    auto ax = m_deps.accessibility;
    const Deadline deadline(m_deps.clock, FocusedField::probeDeadline);
    auto focus = co_await ax->focusedElement(FocusedField::callBound(deadline));
    if (!focus.ok() || !focus.value() || deadline.passed())
        co_return false;
    const AccessibleElement element = *focus.value();
    auto settable = co_await ax->isValueSettable(element, FocusedField::callBound(deadline));
    co_return settable.ok() && settable.value();
}

QCoro::Task<FocusAssessment> TextBridge::assessFocusedTarget(CancellationToken token)
{
    Q_UNUSED(token); // an assessment is short and always completes
    // The one prepared with a capture still to come, while fresh.
    std::optional<QCoro::Task<FocusAssessment>> prepared = std::exchange(m_preparedAssessment, std::nullopt);
    if (prepared && m_prepared && m_deps.clock->now() - m_preparedAt <= preparedAssessmentFreshness)
        co_return co_await std::move(*prepared);
    co_return co_await assessFocusedTargetNow();
}

QCoro::Task<FocusAssessment> TextBridge::assessFocusedTargetNow()
{
    if (!trusted())
        co_return FocusAssessment::unknown;

    auto workspace = m_deps.workspace;
    const auto front = co_await workspace->frontmostApplication();
    // Its text is not on the bus (the buffer shows as a drawing): it cannot
    // be judged, and takes no chord anyway.
    if (front && CommandKeyEditors::isCommandKeyEditor(*front))
        co_return FocusAssessment::unknown;
    TargetAppClass target = TargetAppClass::native;
    std::optional<qint32> pid;
    bool unlockedNow = false;
    if (front) {
        pid = front->pid;
        target = classify(*pid);
        if (target == TargetAppClass::webEngine && !m_electronUnlockedPids.contains(*pid)) {
            // Web engines build their accessibility tree only once asked;
            // switch it on and give the page a moment to appear.
            auto ax = m_deps.accessibility;
            const std::optional<qint32> unlockPid = pid;
            co_await ax->enableAccessibility(unlockPid);
            m_electronUnlockedPids.insert(*pid);
            unlockedNow = true;
        }
    }

    // One deadline for the whole assessment; a just-unlocked web engine also
    // gets the time of its waits for the page to appear.
    const Duration budget = unlockedNow ? assessmentDeadline + unlockReclassifications * unlockWait : assessmentDeadline;
    const Deadline deadline(m_deps.clock, budget);
    auto verdict = co_await m_classifier.classifyFocusedElement(target, pid, deadline);
    // A terminal's view takes what is typed at its prompt, whatever its
    // role says (Qt's shows as a filler holding a scroll bar).
    if (front && verdict.assessment != FocusAssessment::editable && verdict.role
        && TerminalFocus::mayShowTerminal(*verdict.role) && m_terminalFocus.mayBeTerminal(*front)) {
        auto ax = m_deps.accessibility;
        const auto terminal = co_await m_terminalFocus.read(ax, *front, Deadline(m_deps.clock, terminalFocusDeadline));
        if (terminal) {
            m_log.notice("focus classify: editable role={} (a terminal's view)", FocusRoles::roleName(*verdict.role));
            co_return FocusAssessment::editable;
        }
    }
    // A terminal whose focus was not told in time is still one: its keys
    // are asked for in a pill as where the bus cannot tell.
    if (front && verdict.assessment == FocusAssessment::unanswered && m_terminalFocus.mayBeTerminal(*front)) {
        auto ax = m_deps.accessibility;
        if (co_await m_terminalFocus.read(ax, *front, Deadline(m_deps.clock, terminalFocusDeadline))) {
            m_log.notice("focus classify: unknown (a terminal whose focus was not told in time)");
            co_return FocusAssessment::unknown;
        }
    }
    if (!unlockedNow)
        co_return verdict.assessment;

    auto undecided = [](const FocusClassifier::Verdict &v) {
        return v.assessment == FocusAssessment::unknown || v.assessment == FocusAssessment::none
               || v.assessment == FocusAssessment::unanswered
               || (v.assessment == FocusAssessment::nonInput && v.role && FocusRoles::isWebArea(*v.role));
    };
    auto clock = m_deps.clock;
    for (int round = 0; round < unlockReclassifications && undecided(verdict) && !deadline.passed(); ++round) {
        co_await clock->sleep(unlockWait);
        verdict = co_await m_classifier.classifyFocusedElement(target, pid, deadline);
    }
    switch (verdict.assessment) {
    case FocusAssessment::editable: co_return FocusAssessment::editable;
    case FocusAssessment::nonInput:
        co_return (verdict.role && FocusRoles::isWebArea(*verdict.role)) ? FocusAssessment::unknown : FocusAssessment::nonInput;
    case FocusAssessment::unknown:
    case FocusAssessment::none: co_return FocusAssessment::unknown;
    case FocusAssessment::unanswered: co_return FocusAssessment::unanswered;
    }
    co_return FocusAssessment::unknown;
}

QCoro::Task<bool> TextBridge::consumptionIsTrustworthy(std::optional<qint32> pid)
{
    if (!pid)
        co_return false;
    co_return classify(*pid) == TargetAppClass::native;
}

QCoro::Task<Result<PasteOutcome, TextBridgeError>> TextBridge::replaceSelection(QString text,
                                                                                std::optional<PasteTarget> target,
                                                                                CancellationToken token)
{
    using R = Result<PasteOutcome, TextBridgeError>;
    if (!trusted())
        co_return R(TextBridgeError::accessibilityPermissionDenied);

    SerialGate::Pass pass = co_await m_gate.enter();
    // A reply held for a terminal gives way: the user's clipboard is back
    // before this operation saves it.
    releaseHeldReply("another operation begins");
    // The capture this paste follows, while its application may still copy
    // the selection once more.
    const std::shared_ptr<const CopyEcho> capture = co_await endCopyEcho();
    if (token.isCancelled())
        co_return R(TextBridgeError::canceled);
    if (!trusted())
        co_return R(TextBridgeError::accessibilityPermissionDenied);

    auto workspace = m_deps.workspace;
    auto clipboard = m_deps.clipboard;
    // The reply as it goes on the clipboard, marked when it holds a secret.
    const PasteboardContent reply = ClipboardText::content(text);
    // The chord goes to whichever window is in front: with a target, only
    // while that is the target's window. Otherwise the reply waits on the
    // clipboard, as after a paste nobody read.
    auto inFront = [target](const std::optional<RunningApplication> &front) {
        return !target
               || (front && front->pid == target->pid && (target->window == 0 || front->window == target->window));
    };
    const std::optional<RunningApplication> app = co_await workspace->frontmostApplication();
    if (!inFront(app)) {
        clipboard->write(reply);
        co_return R(TextBridgeError::pasteNotConsumed);
    }

    std::optional<TerminalProfile> terminal;
    if (app) {
        auto ax = m_deps.accessibility;
        terminal = co_await m_terminalFocus.read(ax, *app, Deadline(m_deps.clock, terminalFocusDeadline));
    }
    // Its paste chord is a command (a scroll, a yank of its own kill ring),
    // or nothing tells what it is there: the reply waits on the clipboard
    // for the application's own key (and on the primary selection too where
    // that key reads it).
    if (app && !terminal) {
        if (const std::optional<OwnPasteKey> own = ownPasteKey(*app)) {
            clipboard->write(reply);
            if (own->readsPrimary && m_deps.primary)
                m_deps.primary->write(reply);
            co_return R(TextBridgeError::pasteNotSent);
        }
    }
    KeyChord chord = terminal ? terminal->pasteChord : KeyChord::paste();
    auto board = (terminal && terminal->pasteReadsPrimary) ? m_deps.primary : clipboard;

    // In a web engine the browser reads the clipboard for the page, and the
    // page can still leave its field as it was: there the field's text is
    // read before the paste (while the clipboard is saved) and must show it
    // afterwards. Elsewhere the target's own read is the paste.
    auto ax = m_deps.accessibility;
    auto clock = m_deps.clock;
    const bool confirmInField = app && classify(app->pid) == TargetAppClass::webEngine;
    chord = keyedFor(chord, app);
    auto beforeTask = confirmInField ? PasteConfirmation::read(ax, clock, app->pid) : noField();
    // A widget that pastes at its cursor keeps its selection beside the
    // paste: it is cut first, once the user's clipboard is saved.
    auto primary = m_deps.primary;
    const bool cutFirst = app && app->window != 0 && !terminal && !confirmInField && board == clipboard
                          && co_await CursorPasteSelection::isHeldBy(primary, app->window);
    const PasteboardContent snapshot = co_await board->snapshot(clipboardSnapshotDeadline);
    const std::optional<PasteConfirmation::Before> before = co_await beforeTask;
    bool selectionGone = false;
    if (cutFirst) {
        const CursorPasteSelection::Cut cut = co_await CursorPasteSelection::cut(clipboard, primary, m_deps.keys, clock, token);
        selectionGone = cut == CursorPasteSelection::Cut::gone;
        m_log.notice("paste: the selection of a widget that pastes at its cursor was cut first: {}",
                     selectionGone ? "gone" : cut == CursorPasteSelection::Cut::kept ? "still there" : "no cut seen");
        if (cut == CursorPasteSelection::Cut::cancelled) {
            restore(*board, snapshot);
            co_return R(TextBridgeError::canceled);
        }
        if (cut == CursorPasteSelection::Cut::notPosted) {
            restore(*board, snapshot);
            co_return R(TextBridgeError::syntheticEventFailed);
        }
        // The selection stayed (a widget that takes no edits): a paste would
        // land beside it. The reply waits on the clipboard.
        if (cut == CursorPasteSelection::Cut::kept) {
            clipboard->write(reply);
            co_return R(TextBridgeError::pasteNotConsumed);
        }
    }
    // Only the target's own read counts: a clipboard manager that copies every
    // new selection must not pass for the paste.
    const std::optional<quint32> consumer =
        (app && app->window != 0) ? std::optional<quint32>(app->window) : std::nullopt;
    // A reader that pastes with the time the reply took the selection has
    // each of its reads count.
    const bool pastesAtSelectionTime = app && ApplicationToolkit::pastesAtSelectionTime(workspace->toolkitOf(app->pid));
    auto offerReply = [&board, &reply, consumer, pastesAtSelectionTime] {
        auto made = board->offer(reply, consumer);
        if (pastesAtSelectionTime)
            made->countEveryRead();
        return made;
    };
    auto offer = offerReply();
    const quint64 offeredCount = board->changeCount();
    // Whether what replaced the reply is the application's second copy of
    // the selection it was captured from, not a copy of the user's.
    auto copiedAgain = [&]() -> QCoro::Task<bool> {
        if (!capture || board != clipboard)
            co_return false;
        const EchoLook look = co_await lookForEcho(*capture, *board);
        co_return look == EchoLook::echo;
    };

    // Reading the snapshot takes a moment: the user may have switched away.
    if (target) {
        const std::optional<RunningApplication> now = co_await workspace->frontmostApplication();
        if (!inFront(now)) {
            restore(*board, snapshot);
            clipboard->write(reply);
            co_return R(TextBridgeError::pasteNotConsumed);
        }
    }

    // A terminal may take its paste key only once it knows what the
    // clipboard now holds: GNOME Terminal asks for the types at each change
    // of owner, and a key that comes before the answer is not a paste there
    // but a Control+V typed at the prompt. The key waits for the answer,
    // up to typesWait, unless the terminal's process read an earlier paste
    // without asking first.
    const bool waitForTypes = terminal && app && !m_readsWithoutTypes.contains(app->pid);
    for (const Deadline typesDeadline(clock, typesWait); waitForTypes && !offer->typesServed() && !typesDeadline.passed();) {
        if (!co_await clock->sleep(typesDeadline.bound(typesPollInterval), token)) {
            restore(*board, snapshot);
            co_return R(TextBridgeError::canceled);
        }
    }
    const bool typesBeforeKey = offer->typesServed();
    // The paste key goes once the server has told when the reply took the
    // selection and its clock has moved past that: a read with a time no
    // later than that was made as the reader saw the owner change (an
    // application that looks at each new clipboard), and is not the paste.
    if (!co_await waitUntilOwnedSincePassed(*offer, token)) {
        restore(*board, snapshot);
        co_return R(TextBridgeError::canceled);
    }

    auto keys = m_deps.keys;
    offer->markKeySent();
    const TimePoint keySentAt = clock->now();
    auto posted = co_await keys->post(chord, token);
    if (!posted.ok()) {
        restore(*board, snapshot);
        co_return R(toBridgeError(posted.error()));
    }

    const Deadline consumed(clock, m_deps.consumptionDeadline);
    while (!offer->isConsumed()) {
        // Only reads with the time the reply took the selection came, one
        // of them after the key: a reader that pastes with that time read
        // it, late enough for any paste of its key to have come first.
        if (consumed.passed() && offer->readAsOwnerChangedAfterKey()) {
            m_log.notice("paste: read only with the time the reply took the clipboard, one read after the key");
            break;
        }
        if (consumed.passed()) {
            // Nobody read it, and another owner took the selection while the
            // paste waited: a copy the user made, which stays.
            bool supplanted = board->changeCount() != offeredCount;
            if (supplanted)
                supplanted = !co_await copiedAgain();
            if (supplanted) {
                m_log.notice("paste: not read, and the selection was copied to meanwhile; that copy stays");
                co_return R(TextBridgeError::pasteSupplanted);
            }
            // A terminal has the reply held where its own paste key reads
            // it, and the user's content back later.
            if (terminal) {
                hold(board, offer, snapshot);
                co_return R(TextBridgeError::pasteNotConsumed);
            }
            // Elsewhere the reply stays on the clipboard for the user.
            clipboard->write(reply);
            co_return R(TextBridgeError::pasteNotConsumed);
        }
        const bool slept = co_await clock->sleep(consumed.bound(pastePollInterval), token);
        if (!slept) {
            restore(*board, snapshot);
            co_return R(TextBridgeError::canceled);
        }
    }

    if (terminal && app && !typesBeforeKey) {
        // Bounded: a process that goes is not remembered for long.
        if (m_readsWithoutTypes.size() >= 64)
            m_readsWithoutTypes.clear();
        m_readsWithoutTypes.insert(app->pid);
    }

    // A field that can be read must show the paste; where it cannot be
    // read, the read of the clipboard is all there is to go by.
    const TimePoint consumedAt = clock->now();
    if (before) {
        const auto outcome = co_await PasteConfirmation::confirm(ax, clock, *before, text, confirmationDeadline);
        if (outcome == PasteConfirmation::Outcome::notTaken) {
            if (board != clipboard)
                restore(*board, snapshot);
            clipboard->write(reply);
            co_return R(TextBridgeError::pasteNotTaken);
        }
    }

    // Let the target finish reading before the old content comes back.
    const Duration settled = clock->now() - consumedAt;
    if (settled < pasteSettle)
        co_await clock->sleep(pasteSettle - settled);
    // A copy the user made meanwhile stays.
    if (board->changeCount() == offeredCount) {
        restore(*board, snapshot);
    } else if (co_await copiedAgain()) {
        restore(*board, snapshot);
        m_log.notice("paste: read, and the application copied the selection again meanwhile; the user's clipboard is back");
    } else {
        m_log.notice("paste: read, and the selection was copied to {} ms after the key; that copy stays",
                     std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - keySentAt).count());
    }
    co_return R(selectionGone ? PasteOutcome::selectionReplaced : PasteOutcome::read);
}

} // namespace solvane
