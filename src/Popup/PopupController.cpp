#include "Popup/PopupController.h"

#include "Foundation/Deadline.h"

#include "Foundation/Log.h"
#include "Masking/ClipboardText.h"
#include "Platform/DesktopEffects/PopupDesktop.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Popup/FloatingPanel.h"
#include "Popup/InputPill.h"
#include "Popup/PasswordLike.h"
#include "Popup/PopupMetrics.h"
#include "Popup/PopupViewModel.h"
#include "Popup/RewriteHUDController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <cmath>

namespace solvane {

namespace {

// Until the window manager has moved the keyboard to `window` (or, with 0,
// to any window of `pid`), `limit` at most.
QCoro::Task<void> untilFocused(std::shared_ptr<PopupDesktop> desktop, std::shared_ptr<Clock> clock, qint32 pid,
                               quint32 window, Duration limit)
{
    const Deadline deadline(clock, limit);
    while (!desktop->hasFocus(pid, window) && !deadline.passed())
        co_await clock->sleep(deadline.bound(std::chrono::milliseconds(20)));
}

// Hands Escape, and Return while the pill records, that reach the window
// itself (no control of the pill took them) to the controller.
class PanelKeyFilter final : public QObject
{
public:
    PanelKeyFilter(std::function<void()> onEscape, std::function<bool()> onReturn, QObject *parent)
        : QObject(parent), m_onEscape(std::move(onEscape)), m_onReturn(std::move(onReturn))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            m_onEscape();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return m_onReturn();
        return false;
    }

private:
    std::function<void()> m_onEscape;
    std::function<bool()> m_onReturn;
};

// Tells the controller when the pill's window is exposed on the screen and
// when it no longer is.
class ExposureFilter final : public QObject
{
public:
    ExposureFilter(std::function<void(bool)> onChange, QObject *parent) : QObject(parent), m_onChange(std::move(onChange)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose) {
            if (auto *window = qobject_cast<QWindow *>(watched))
                m_onChange(window->isExposed());
        }
        return false;
    }

private:
    std::function<void(bool)> m_onChange;
};

// Gives `answer` none once serverTimeLimit has passed (an answer that came
// first has made it do nothing).
QCoro::Task<void> expireAnswer(std::shared_ptr<Clock> clock, std::function<void(std::optional<quint32>)> answer)
{
    co_await clock->sleep(PopupController::serverTimeLimit);
    answer(std::nullopt);
}

} // namespace

PopupController::PopupController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , PopupControlling(nullptr, dependencies.services.clock)
    , m_deps(std::move(dependencies))
    , m_sighting(
          m_deps.desktop, m_deps.services.clock,
          [this](std::function<void(std::optional<quint32>)> done) { askServerTime(std::move(done)); },
          [this] { return m_exposureWindow && m_exposureWindow->isExposed() && m_panel && m_panel->isSeen(); })
    , m_check([desktop = m_deps.desktop](quint32 pressedAt) -> std::optional<quint32> {
        return desktop ? desktop->runBeganAt(pressedAt, runPause) : std::nullopt;
    })
    , m_keys(m_check, [this] { return m_sighting.showing(); }, m_deps.services.clock)
{
    Q_ASSERT(m_deps.services.clock && m_deps.cursorPosition);
    m_makeDictator = m_deps.makeDictator;
    preloadPasswordWords();
    m_viewModel = std::make_unique<PopupViewModel>(m_deps.services.clock);
    connect(m_viewModel.get(), &PopupViewModel::changed, this, &PopupController::inputChanged);
    if (m_deps.desktop)
        connect(m_deps.desktop.get(), &PopupDesktop::pointerPressed, this, &PopupController::pointerPressed);
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
            if (window && m_panel && window == m_panel->windowHandle()) {
                if (m_shown)
                    m_sighting.keyboardCame();
                if (m_deps.keyboardHold)
                    keyboardArrived();
            } else {
                // Gone from the pill: it comes back only by being given again.
                m_sighting.keyboardLeft();
            }
        });
    }
}

PopupController::~PopupController()
{
    if (m_heldResult)
        m_heldResult->cancel();
    if (m_outcomeWait)
        m_outcomeWait->cancel();
    stopWaitingForKeyboard();
    stopFollowing();
    if (m_deps.desktop)
        m_deps.desktop->setWatchingPointer(false);
    // The pill's views refer to the view model: they go first.
    delete m_panel;
}

bool PopupController::isRecording() const
{
    const DictationPhase phase = m_viewModel->dictationPhase();
    return phase == DictationPhase::starting || phase == DictationPhase::recording;
}

bool PopupController::isProcessing() const
{
    if (m_viewModel->applyError())
        return false;
    const PopupPhase::Kind phase = m_viewModel->phase().kind;
    return m_viewModel->dictationPhase() == DictationPhase::stopping || phase == PopupPhase::Kind::working
           || phase == PopupPhase::Kind::ready;
}

bool PopupController::showsOutcome() const
{
    if (!isVisible() || isRecording() || m_viewModel->dictationPhase() == DictationPhase::stopping)
        return false;
    if (m_viewModel->applyError())
        return true;
    switch (m_viewModel->phase().kind) {
    case PopupPhase::Kind::error:
    case PopupPhase::Kind::limit:
    case PopupPhase::Kind::readyToCopy: return true;
    // Guidance stands for a hold that is still going on.
    case PopupPhase::Kind::guidance:
    case PopupPhase::Kind::idle:
    case PopupPhase::Kind::working:
    case PopupPhase::Kind::ready: return false;
    }
    return false;
}

bool PopupController::isVisible() const
{
    // The panel is on every desktop; a pill faded away or handed off is
    // still up, only transparent (or, without a compositor, unmapped).
    return m_panel && m_shown;
}

namespace {
std::optional<qint32> frontPid(const std::shared_ptr<PopupDesktop> &desktop)
{
    if (!desktop)
        return std::nullopt;
    const auto front = desktop->frontmostApplication();
    return front ? std::optional<qint32>(front->pid) : std::nullopt;
}
} // namespace

bool PopupController::isUpHere() const
{
    if (!isVisible())
        return false;
    return frontPid(m_deps.desktop) == targetAppPid();
}

PopupOccupancy PopupController::occupancy() const
{
    if (!isVisible())
        return PopupOccupancy::free();
    if (isRecording())
        return PopupOccupancy::recording();
    if (m_heldResult) {
        std::optional<QString> name;
        if (m_targetApp && !m_targetApp->name.isEmpty())
            name = m_targetApp->name;
        return PopupOccupancy::waiting(m_viewModel->streamedResult(), name);
    }
    if (isProcessing())
        return PopupOccupancy::working();
    return PopupOccupancy::free();
}

void PopupController::send(PopupEvent event)
{
    if (m_session)
        m_session->push(std::move(event));
}

void PopupController::finishStream(std::optional<PopupEvent> event)
{
    if (m_outcomeWait)
        m_outcomeWait->cancel();
    m_outcomeWait.reset();
    if (m_heldResult)
        m_heldResult->cancel();
    m_heldResult.reset();
    if (event && m_session)
        m_session->push(std::move(*event));
    if (m_session)
        m_session->finish();
    m_session.reset();
}

void PopupController::closeByUser()
{
    m_viewModel->cleanupDictation();
    send(PopupEvent::dismissed());
    finishStream(std::nullopt);
    tearDown();
}

void PopupController::tearDown()
{
    const bool wasVisible = isVisible();
    const bool hadFocus = m_panel && m_panel->isActiveWindow();
    // A pill that only says how its request ended waits for no keys: a hold
    // on now is the tap's that puts it away, and goes to the next pill.
    const bool keysAreForThisPill = m_keyboardWait.has_value() || !showsOutcome();
    m_shown = false;
    if (m_panel)
        m_panel->orderOut();
    // The kept request put away unsent stays kept as the user left it;
    // emptied, it is gone.
    if (m_offeredUnsent && m_unsent && !m_inFlight) {
        const QString left = m_viewModel->input().trimmed();
        m_unsent = left.isEmpty() ? std::nullopt : std::optional<Request>(Request{left, m_check.holdOf(left)});
    }
    m_offeredUnsent = false;
    m_check.reset();
    m_keys.reset();
    m_viewModel->cleanupDictation();
    m_viewModel->reset();
    m_drag.reset();
    if (m_deps.desktop)
        m_deps.desktop->setWatchingPointer(false);
    stopFollowing();
    m_viewModel->setHiddenAway(false);
    m_handingOff = false;
    if (m_panel)
        m_panel->setInputPassThrough(false);
    // Keys held for a pill that goes before it had the keyboard go back to
    // where they were typed.
    stopWaitingForKeyboard();
    if (keysAreForThisPill && m_deps.keyboardHold && m_deps.keyboardHold->isHolding())
        m_deps.keyboardHold->release();
    // Typing went to the pill: the keyboard goes back where it came from.
    if (hadFocus && m_deps.desktop && m_targetWindow)
        m_deps.desktop->focusWindow(m_targetWindow);
    if (wasVisible && m_onPresenceChanged)
        m_onPresenceChanged(false);
}

AsyncStream<PopupEvent> PopupController::present(const QString &selection, PopupMode mode,
                                                 std::optional<Screenshot> screenshot,
                                                 std::optional<ScreenCaptureErrorMessage> screenshotError,
                                                 std::optional<ScreenAnchor> anchor, PopupMicBehavior mic)
{
    finishStream(PopupEvent::dismissed());

    m_targetApp.reset();
    m_targetWindow = 0;
    m_targetFrame = QRect();
    if (m_deps.desktop) {
        if (const auto front = m_deps.desktop->frontmostApplication()) {
            m_targetApp = TargetApplication{front->pid, front->name, front->identifier};
            m_targetWindow = front->window;
            m_targetFrame = front->frame;
        }
    }

    QPointer<PopupController> self(this);
    PopupViewModel &vm = *m_viewModel;
    vm.cleanupDictation();
    m_check.reset();
    m_keys.reset();
    vm.present(selection, mode);
    m_inFlight.reset();
    // A request that failed, or was left in a pill closed by a click
    // elsewhere, comes back selected: Return sends it again, typing (the
    // keys typed ahead too) replaces it. One that was held before (typed
    // blind, shaped like a password) comes back held.
    m_offeredUnsent = m_unsent && mic == PopupMicBehavior::off;
    if (m_offeredUnsent) {
        vm.offerInput(m_unsent->text);
        m_check.restore(m_unsent->mark);
        showHold();
    }
    vm.setAttachedScreenshot(std::move(screenshot));
    vm.setScreenshotError(std::move(screenshotError));
    m_chipSeenSince.reset();
    ++m_chipShows;
    m_screenshotDeclined = false;
    m_chipTimeUnknown = false;
    // Dictation in the pill never stops on silence by itself.
    vm.dictatorFactory = [factory = m_makeDictator]() -> std::shared_ptr<SpeechDictating> {
        return factory ? factory(false) : nullptr;
    };
    vm.onAutoSubmit = [self](const QString &text) {
        if (self)
            self->sendRequest(text, self->m_viewModel->dictationPrefix(), PopupInputSource::spoken, false, std::nullopt);
    };
    vm.onEmptyRelease = [self] {
        if (self)
            self->closeByUser();
    };

    ensurePanel();
    vm.setHiddenAway(false);
    m_handingOff = false;
    m_panel->setInputPassThrough(false);
    host();

    m_heldToTalk = mic == PopupMicBehavior::pushToTalk;
    if (mic == PopupMicBehavior::autoRecord || mic == PopupMicBehavior::pushToTalk) {
        vm.voiceOnly = true;
        vm.setPushToTalk(true);
        vm.toggleDictation();
    }
    m_lastAnchor = anchor;

    const bool wasUp = m_shown;
    const bool replacingShownPill = m_shown && m_panel->isVisible() && m_panel->windowOpacity() > 0;
    m_panel->refreshPillSize();
    if (replacingShownPill) {
        fitToContent();
        place(anchor);
        m_panel->orderFront();
    } else {
        vm.setRevealed(false);
        fitToContent();
        place(anchor);
        m_panel->orderFront();
        m_panel->fadeIn();
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->m_viewModel->setRevealed(true);
        });
    }
    m_shown = true;
    m_sighting.presented();
    watchExposure();
    // A pill that was up already is seen anew from now: nothing on the
    // screen need have changed for the user typing on after the tap.
    if (wasUp)
        m_sighting.restart(true);

    if (m_deps.desktop)
        m_deps.desktop->setWatchingPointer(true);
    startFollowing();
    if (m_onPresenceChanged)
        m_onPresenceChanged(true);

    // The keys typed since the tap wait for the text pill: it asks for the
    // focus even when no new text pill is built (one was up already).
    if (mic == PopupMicBehavior::off && m_deps.keyboardHold && m_deps.keyboardHold->isHolding()) {
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->focusPill();
        });
    }

    auto [stream, continuation] = AsyncStream<PopupEvent>::create();
    m_session = std::move(continuation);
    return std::move(stream);
}

void PopupController::ensurePanel()
{
    if (m_panel)
        return;
    m_panel = new FloatingPanel(m_deps.services, FloatingPanel::Focus::onRequest);
    m_panel->setWindowTitle(QStringLiteral("Solvane"));
    m_panel->setObjectName(QStringLiteral("io.solvane.ask-pill"));
    QPointer<PopupController> self(this);
    m_panel->installEventFilter(new PanelKeyFilter(
        [self] {
            if (self)
                self->escapeInPanel();
        },
        [self] { return self && self->returnInPanel(); }, m_panel));
    // Fading in, the pill is on the screen for the user only once it is
    // opaque enough to be seen: what was exposed or drawn before counts then.
    connect(m_panel, &FloatingPanel::seenChanged, this, [self](bool seen) {
        if (!self || !seen)
            return;
        if (self->m_exposureWindow && self->m_exposureWindow->isExposed())
            self->exposureChanged(true);
        if (self->m_chipWaitsToBeSeen)
            self->screenshotChipShown();
    });
}

void PopupController::host()
{
    QPointer<PopupController> self(this);
    PillPanel::Handlers handlers;
    handlers.onSubmit = [self](const QString &text, bool withControl) {
        if (self)
            self->submitTyped(text, withControl);
    };
    handlers.onFieldKey = [self](const QKeyEvent &key) {
        if (self)
            self->fieldKey(key);
    };
    handlers.onFieldEdited = [self](const QString &text) {
        if (self)
            self->fieldEdited(text);
    };
    handlers.onUpgrade = [self] {
        if (self)
            self->send(PopupEvent::upgradeRequested());
    };
    handlers.onDismiss = [self] {
        if (self)
            self->closeByUser();
    };
    handlers.onDrag = [self](QPoint at, PillPanel::DragPhase phase) {
        if (self)
            self->drag(at, phase);
    };
    handlers.onSnapBack = [self] {
        if (self)
            self->place(self->m_lastAnchor);
    };
    handlers.onTextPillShown = [self] {
        // A text field built anew while the pill is away (put back to empty
        // as it goes) has no keys to take: any held are for the next pill.
        if (self && self->m_shown)
            self->focusPill();
    };
    handlers.onTextPillHidden = [self] {
        if (self)
            self->returnKeyboard();
    };
    handlers.onRecordingShown = [self] {
        // Once the views have settled: the pill may be on its way up.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->keepKeyboardWhileRecording();
        });
    };
    handlers.onScreenshotChipShown = [self] {
        if (self)
            self->screenshotChipShown();
    };
    m_pillSize.reset();
    m_pillPanel = new PillPanel(*m_viewModel, m_deps.services, std::move(handlers));
    m_panel->hostPill(m_pillPanel, [self](QSize size) {
        if (!self)
            return;
        self->m_pillSize = size;
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->fitToContent();
        });
    });
}

void PopupController::watchExposure()
{
    QWindow *window = m_panel ? m_panel->windowHandle() : nullptr;
    if (!window || window == m_exposureWindow)
        return;
    m_exposureWindow = window;
    QPointer<PopupController> self(this);
    window->installEventFilter(new ExposureFilter([self](bool exposed) {
        if (self)
            self->exposureChanged(exposed);
    }, window));

    if (m_deps.desktop)
        m_deps.desktop->filterKeys(window, [self](const PopupDesktop::TypedKey &key) {
            return !self || self->judgeKey(key);
        });
    exposureChanged(window->isExposed());
}

void PopupController::exposureChanged(bool exposed)
{
    if (!exposed) {
        ++m_chipShows;
        m_chipSeenSince.reset();
        m_chipTimeUnknown = false;
    }
    m_sighting.exposureChanged(exposed);
}

void PopupController::screenshotChipShown()
{
    m_chipWaitsToBeSeen = false;
    if (!m_viewModel->attachedScreenshot() || !m_deps.desktop || !m_exposureWindow || !m_exposureWindow->isExposed())
        return;
    if (!m_panel || !m_panel->isSeen()) {
        m_chipWaitsToBeSeen = true;
        return;
    }
    m_chipDrawnIn = m_chipShows;
    if (m_chipSeenSince || m_chipTimeUnknown || m_askingChipTime)
        return;
    // Drawn and sent to the display: the answer is later than the drawing.
    m_askingChipTime = true;
    const quint64 shows = m_chipShows;
    const quint64 ask = ++m_chipAsks;
    QPointer<PopupController> self(this);
    askServerTime([self, shows, ask](std::optional<quint32> time) {
        if (!self || self->m_chipAsks != ask)
            return;
        self->m_askingChipTime = false;
        if (self->m_chipShows == shows && !time)
            self->m_chipTimeUnknown = true;
        else if (self->m_chipShows == shows)
            self->m_chipSeenSince = *time;
        // Shown again while the answer was on its way, and drawn meanwhile:
        // that drawing asked nothing, so its time is asked now.
        else if (self->m_chipDrawnIn == self->m_chipShows)
            self->screenshotChipShown();
    });
}

void PopupController::settleScreenshotForRequest(std::optional<quint32> pressedAt)
{
    bool seen = false;
    if (m_viewModel->attachedScreenshot()) {
        // Drawn, but the display did not tell when: as before there were
        // times to tell.
        if (!m_deps.desktop || m_chipTimeUnknown)
            seen = true;
        else if (m_chipSeenSince)
            seen = !pressedAt || qint32(*pressedAt - *m_chipSeenSince) > 0;
    }
    if (seen)
        return;
    // Never shown to the user before the request left: it does not go.
    if (m_viewModel->attachedScreenshot())
        Log(QStringLiteral("popup")).notice("a request sent before the screenshot's chip was on the screen goes without it");
    m_screenshotDeclined = true;
    m_viewModel->setAttachedScreenshot(std::nullopt);
}

bool PopupController::judgeKey(const PopupDesktop::TypedKey &key)
{
    const bool reaches = m_keys.keyPressed(key, !m_viewModel->input().trimmed().isEmpty());
    showHold();
    return reaches;
}

void PopupController::fieldKey(const QKeyEvent &key)
{
    if (!m_deps.desktop)
        return;
    m_keys.fieldKey(key);
    // Shown as dots before the field takes a character typed blind.
    showHold();
}

void PopupController::fieldEdited(const QString &text)
{
    if (m_deps.desktop)
        m_keys.fieldEdited(m_viewModel->input(), text);
}

void PopupController::inputChanged()
{
    showHold();
}

std::optional<ReturnCheck::Hold> PopupController::heldAs() const
{
    return m_deps.desktop ? m_check.holdOf(m_viewModel->input().trimmed()) : std::nullopt;
}

void PopupController::submitTyped(const QString &text, bool withControl)
{
    const std::optional<quint32> by = m_keys.takeReturnTime();
    sendRequest(text, text, PopupInputSource::typed, withControl, by);
}

bool PopupController::sendRequest(const QString &text, const QString &typed, PopupInputSource source,
                                  bool deliberate, std::optional<quint32> pressedAt)
{
    // A password's shape typed before words said after it stays one.
    if (typed.trimmed() != text.trimmed() && looksLikePassword(typed.trimmed()))
        m_check.holdPart(typed.trimmed());
    const std::optional<ReturnCheck::Hold> mark = m_check.holdOf(typed.trimmed());
    if (m_deps.desktop) {
        if (const auto held = m_check.mayLeave(typed.trimmed(), deliberate)) {
            Log(QStringLiteral("popup")).notice(
                *held == ReturnCheck::Hold::passwordLike
                    ? "a request shaped like a password is held: Ctrl+Return sends it"
                    : "a request typed before the pill could be seen is held: Ctrl+Return sends it");
            // Back in the field, dictated words and all, for Control+Return.
            m_viewModel->stopDictationForSubmit();
            if (m_viewModel->input() != text)
                m_viewModel->setInput(text);
            m_viewModel->setPhase(PopupPhase::idle());
            showHold();
            return false;
        }
    }
    // A password's shape sent on purpose goes as a secret's token.
    const bool secret =
        m_deps.desktop && (looksLikePassword(typed.trimmed()) || m_check.holdsSecretPart(text.trimmed()));
    m_viewModel->setHoldNote(std::nullopt);
    m_viewModel->setInputMasked(false);
    settleScreenshotForRequest(pressedAt);
    m_viewModel->stopDictationForSubmit();
    m_viewModel->setPhase(PopupPhase::working());
    m_inFlight = Request{text, mark};
    send(PopupEvent::customSubmitted(text, source, secret));
    return true;
}

namespace {
// Under a field holding `input`, held for `why`.
std::optional<QString> holdNote(std::optional<ReturnCheck::Hold> why, const QString &input)
{
    if (!why || input.isEmpty())
        return std::nullopt;
    switch (*why) {
    case ReturnCheck::Hold::passwordLike: return PopupController::passwordNote();
    case ReturnCheck::Hold::typedAhead: return PopupController::typedAheadNote();
    case ReturnCheck::Hold::notSent: return PopupController::notSentNote();
    }
    return std::nullopt;
}
} // namespace

void PopupController::showHold()
{
    // Only the text pill holds a request; one on its way is not held.
    if (!m_deps.desktop || !m_session || m_viewModel->phase().kind != PopupPhase::Kind::idle)
        return;
    const QString input = m_viewModel->input().trimmed();
    const std::optional<ReturnCheck::Hold> why = m_check.holdOf(input);
    // What would be held is not shown as typed, from its first character:
    // at once, before the field takes the key.
    m_viewModel->setInputMasked(why.has_value());
    if (holdNote(why, input) == m_viewModel->holdNote())
        return;
    // The note from the loop: a key is judged inside the toolkit's handling
    // of it, where the pill's views are not to be rebuilt.
    QPointer<PopupController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_session || self->m_viewModel->phase().kind != PopupPhase::Kind::idle)
            return;
        const QString now = self->m_viewModel->input().trimmed();
        self->m_viewModel->setHoldNote(holdNote(self->m_check.holdOf(now), now));
    });
}

void PopupController::askServerTime(std::function<void(std::optional<quint32>)> done)
{
    auto once = std::make_shared<std::function<void(std::optional<quint32>)>>(std::move(done));
    auto answer = [once](std::optional<quint32> time) {
        if (auto pending = std::exchange(*once, nullptr))
            pending(time);
    };
    m_deps.desktop->askServerTime(answer);
    if (*once)
        expireAnswer(m_deps.services.clock, answer);
}

void PopupController::focusPill()
{
    if (!m_panel || !m_shown || m_handingOff || !m_deps.desktop) {
        releaseKeyboard();
        return;
    }
    QWindow *window = m_panel->windowHandle();
    if (m_deps.keyboardHold && window && QGuiApplication::focusWindow() == window) {
        keyboardArrived();
        return;
    }
    m_sighting.keyboardAsked();
    m_deps.desktop->focusOwnWindow(window);
    if (!m_deps.keyboardHold || m_keyboardWait)
        return;
    m_keyboardWait.emplace();
    waitForKeyboard(QPointer<PopupController>(this), m_keyboardWait->token());
}

void PopupController::keyboardArrived()
{
    stopWaitingForKeyboard();
    if (!m_panel || !m_shown)
        return;
    // The keys typed since the tap, before any typed from now on. Those were
    // typed ahead of the pill, even when they come in after it showed: a
    // Return among them never counts (the desktop drops the copies the hold
    // sends), nor one typed on with them (the same run of typing).
    if (m_deps.keyboardHold && m_deps.keyboardHold->isHolding())
        m_deps.keyboardHold->handOver(m_panel->windowHandle());
    m_viewModel->setKeyboardNote(std::nullopt);
}

void PopupController::stopWaitingForKeyboard()
{
    if (m_keyboardWait)
        m_keyboardWait->cancel();
    m_keyboardWait.reset();
}

QCoro::Task<void> PopupController::waitForKeyboard(QPointer<PopupController> self, CancellationToken token)
{
    auto clock = self->m_deps.services.clock;
    const bool slept = co_await clock->sleep(keyboardLimit, token);
    if (!slept || token.isCancelled() || !self)
        co_return;
    self->m_keyboardWait.reset();
    if (!self->m_panel || !self->m_shown)
        co_return;
    // The window manager never gave the pill the focus: the keys held go to
    // the application they were typed in, and the pill says how to go on.
    if (self->m_deps.keyboardHold && self->m_deps.keyboardHold->isHolding())
        self->m_deps.keyboardHold->release();
    self->m_viewModel->setKeyboardNote(keyboardNote());
}

void PopupController::takeKeyboard()
{
    if (!m_panel || !m_shown || m_handingOff || m_viewModel->hiddenAway()) {
        releaseKeyboard();
        return;
    }
    // The tap gives the keyboard to a pill that was up: what is typed on
    // at once was typed without it in view.
    m_sighting.restart(true);
    focusPill();
}

QCoro::Task<bool> PopupController::giveKeyboardBack()
{
    if (!m_session || !m_panel || !m_shown || !m_panel->isActiveWindow() || showsOutcome() || isProcessing()
        || isRecording())
        co_return false;
    const quint32 target = m_targetWindow;
    keepUnsent();
    closeByUser();
    if (!target || !m_deps.desktop)
        co_return true;
    // The window manager switches at its own pace; the copy that follows
    // must reach that window, not the one the pill was.
    co_await untilFocused(m_deps.desktop, m_deps.services.clock, 0, target, std::chrono::milliseconds(1000));
    co_return true;
}

void PopupController::releaseKeyboard()
{
    if (m_deps.keyboardHold && m_deps.keyboardHold->isHolding())
        m_deps.keyboardHold->release();
}

void PopupController::returnKeyboard()
{
    // Only the text field takes typing: once it is gone, the keyboard goes
    // back to the window the user works in, which then also takes the
    // next tap's copy and the reply's paste. A dictation keeps it, for its
    // Return and Escape.
    if (keepsKeyboardWhileRecording())
        return;
    if (m_panel && m_panel->isActiveWindow() && m_deps.desktop && m_targetWindow)
        m_deps.desktop->focusWindow(m_targetWindow);
}

bool PopupController::keepsKeyboardWhileRecording() const
{
    // A dictation held with the trigger key ends when it is let go, and any
    // other key cancels it: that one leaves the keyboard where it is.
    return isRecording() && !m_heldToTalk;
}

void PopupController::keepKeyboardWhileRecording()
{
    if (!m_panel || !m_shown || m_handingOff || !m_deps.desktop || !keepsKeyboardWhileRecording())
        return;
    // Asked of the desktop even when Qt thinks the window has the focus:
    // hidden and shown again, it may still think so.
    if (QWindow *window = m_panel->windowHandle()) {
        m_sighting.keyboardAsked();
        m_deps.desktop->focusOwnWindow(window);
    }
}

void PopupController::place(std::optional<ScreenAnchor> anchor)
{
    if (!m_panel)
        return;
    const QSize size = m_pillSize.value_or(m_panel->pillSize());
    // Without an anchor the pill opens on the screen of the window the user
    // works in; the pointer may be on another one.
    const QPointF reference = anchor ? anchor->point
                              : !m_targetFrame.isEmpty() ? QPointF(m_targetFrame.center())
                                                         : QPointF(m_deps.cursorPosition());
    m_placement = anchor ? Placement::anchored : Placement::topCenter;
    m_linesAbove = false;
    const std::optional<ScreenArea> screen =
        DesktopScreens{m_deps.screens, m_deps.cursorPosition}.at(reference.toPoint());
    InputPill *content = m_pillPanel ? m_pillPanel->inputPill() : nullptr;
    if (!screen || !content) {
        if (content)
            content->setLinesAbove(false);
        m_rowInPill = content ? content->rowGeometry() : QRect(QPoint(), size);
        m_rowShift = 0;
        m_panel->setPillGeometry(QRect(reference.toPoint(), size));
        return;
    }
    // The row goes by the anchor (its bottom edge above it, as far as the
    // work area allows) or at the top centre; its lines then grow away from
    // the field: over the row when the row is above its anchor, else under it.
    const QRectF area(screen->workArea);
    const int rowHeight = content->rowGeometry().height();
    const QPoint row(PopupMetrics::origin(anchor, area, QSizeF(size)).toPoint().x(),
                     PopupMetrics::origin(anchor, area, QSizeF(size.width(), rowHeight)).toPoint().y());
    m_linesAbove = anchor && row.y() + rowHeight - 1 < anchor->y();
    arrange(row, size, screen->workArea);
}

void PopupController::arrange(QPoint row, QSize size, const std::optional<QRect> &area)
{
    InputPill *content = m_pillPanel->inputPill();
    const int lines = size.height() - content->rowGeometry().height();
    bool above = m_linesAbove;
    if (area && lines > 0) {
        const bool fitsAbove = row.y() - lines >= area->top();
        const bool fitsBelow = row.y() + size.height() - 1 <= area->bottom();
        if (above ? !fitsAbove && fitsBelow : !fitsBelow && fitsAbove)
            above = !above;
    }
    int top = row.y() - (above ? lines : 0);
    // A pill that would still leave the work area (its lines fit on neither
    // side, a taller capsule near its bottom) stays on it, its top edge
    // first, and the row moves as little as that takes.
    const auto keptOnArea = [&area, size](int y) {
        return area ? std::max(area->top(), std::min(y, area->bottom() + 1 - size.height())) : y;
    };
    top = keptOnArea(top);
    // Nor does it cover the line it was opened by (the text the user
    // selected): a pill with no room above that line goes under it, its
    // lines under its row.
    if (m_placement == Placement::anchored && m_lastAnchor && m_lastAnchor->lineHeight > 0) {
        const qreal lineTop = m_lastAnchor->y();
        const qreal lineBottom = m_lastAnchor->bottom();
        if (top < lineBottom && top + size.height() > lineTop) {
            above = false;
            m_linesAbove = false;
            row.setY(int(std::ceil(lineBottom + PopupMetrics::anchorGap)));
            top = keptOnArea(row.y());
        }
    }
    content->setLinesAbove(above);
    m_rowInPill = content->rowGeometry();
    // Where the row had to go instead, so that it goes back once it can.
    m_rowShift = top + m_rowInPill.y() - row.y();
    m_panel->setPillGeometry(QRect(QPoint(row.x() - m_rowInPill.x(), top), size));
}

void PopupController::fitToContent()
{
    if (!m_panel || !m_pillSize || m_pillSize->width() <= 0 || m_pillSize->height() <= 0)
        return;
    const QRect old = m_panel->pillGeometry();
    InputPill *content = m_pillPanel ? m_pillPanel->inputPill() : nullptr;
    if (!content) {
        m_panel->setPillGeometry(QRect(old.topLeft(), *m_pillSize));
        return;
    }
    // Lines (chips, hints, notes) come and go beside the row the user points
    // at, and the row (its ×, its send button) stays where it is on the
    // screen, the lines on the side away from the field. A row of another
    // height (a capsule in its place) keeps its bottom edge above its
    // anchor, off the field, else its top edge. Centred, the row keeps its
    // centre; by the anchor or where it was dropped, its left edge.
    const QRect was = m_rowInPill.translated(old.topLeft() - QPoint(0, m_rowShift));
    const QRect row = content->rowGeometry();
    const int left = m_placement == Placement::topCenter ? was.left() + (was.width() - row.width()) / 2 : was.left();
    const bool keepsBottom = m_placement == Placement::anchored && m_linesAbove;
    const int top = keepsBottom ? was.bottom() + 1 - row.height() : was.top();
    if (old.size() == *m_pillSize && QRect(QPoint(left, top), row.size()) == was && m_rowShift == 0)
        return;
    const auto screen = DesktopScreens{m_deps.screens, m_deps.cursorPosition}.at(was.topLeft());
    arrange(QPoint(left, top), *m_pillSize, screen ? std::optional<QRect>(screen->workArea) : std::nullopt);
}

void PopupController::drag(QPoint at, PillPanel::DragPhase phase)
{
    if (!m_panel)
        return;
    if (phase == PillPanel::DragPhase::changed) {
        if (!m_drag)
            m_drag = Drag{at, m_panel->pillGeometry().topLeft()};
        const QRect pill = m_panel->pillGeometry();
        m_panel->setPillGeometry(QRect(m_drag->origin + (at - m_drag->mouse), pill.size()));
        return;
    }
    if (m_drag) {
        m_drag.reset();
        m_placement = Placement::dropped;
        m_rowShift = 0;
    }
}

void PopupController::handleScreenChange()
{
    if (!m_panel || !isVisible())
        return;
    const QRect pill = m_panel->pillGeometry();
    for (const ScreenArea &screen : DesktopScreens{m_deps.screens, m_deps.cursorPosition}.list()) {
        if (screen.frame.contains(pill))
            return;
    }
    place(m_lastAnchor);
}

void PopupController::startFollowing()
{
    if (m_following)
        return;
    m_following = true;
    QPointer<PopupController> self(this);
    auto later = [self] {
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->followTheUser();
        });
    };
    if (m_deps.desktop) {
        m_followConnections << connect(m_deps.desktop.get(), &PopupDesktop::applicationActivated, this,
                                       &PopupController::followTheUser);
        m_followConnections << connect(m_deps.desktop.get(), &PopupDesktop::desktopChanged, this,
                                       &PopupController::followTheUser);
    }
    m_followConnections << connect(m_viewModel.get(), &PopupViewModel::changed, this, later);
    auto screens = [self] {
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->handleScreenChange();
        });
    };
    if (m_deps.desktop)
        m_followConnections << connect(m_deps.desktop.get(), &PopupDesktop::screensChanged, this, screens);
}

void PopupController::stopFollowing()
{
    for (const auto &connection : std::as_const(m_followConnections))
        disconnect(connection);
    m_followConnections.clear();
    m_following = false;
}

void PopupController::followTheUser()
{
    if (!m_panel || !isVisible() || m_handingOff)
        return;
    const bool userInTarget = frontPid(m_deps.desktop) == targetAppPid();
    if (isRecording() || (isProcessing() && userInTarget)) {
        if (m_viewModel->hiddenAway()) {
            m_viewModel->setHiddenAway(false);
            m_panel->setInputPassThrough(false);
            m_panel->fadeIn();
            m_panel->orderFront();
        }
        return;
    }
    if (isProcessing() && !m_viewModel->hiddenAway()) {
        m_viewModel->setHiddenAway(true);
        m_panel->setInputPassThrough(true);
        fadeAway(QPointer<PopupController>(this));
    }
}

QCoro::Task<void> PopupController::fadeAway(QPointer<PopupController> self)
{
    if (!self || !self->m_panel)
        co_return;
    QPointer<FloatingPanel> panel = self->m_panel;
    co_await panel->fadeOut();
    // Unmapped once transparent: an invisible window over the user's
    // application would still stand in the way of its window captures.
    if (self && panel && self->m_viewModel->hiddenAway())
        panel->orderOut();
}

void PopupController::pointerPressed(QPoint at, bool onOwnWindow)
{
    if (!isVisible() || !m_session)
        return;
    // Presses on our own windows are not outside clicks; one on another
    // application's window lying over ours is. A click on the pill is a
    // look at it.
    if (onOwnWindow) {
        if (m_panel && m_panel->pillGeometry().contains(at))
            m_sighting.clicked();
        return;
    }
    if (isProcessing() || isRecording())
        return;
    // What the user left in the pill comes back in the next one.
    keepUnsent();
    closeByUser();
}

bool PopupController::returnInPanel()
{
    // Return while recording is the send button: the dictation ends and
    // what was said goes out.
    if (!m_session || !isRecording())
        return false;
    m_viewModel->endPushToTalk();
    return true;
}

void PopupController::escapeInPanel()
{
    if (!m_session)
        return;
    if (isRecording()) {
        m_viewModel->cancelRecording();
        return;
    }
    // A request held back is dropped, the one offered again with it.
    if (heldAs() && m_offeredUnsent) {
        m_unsent.reset();
        m_offeredUnsent = false;
    }
    closeByUser();
}

void PopupController::dismiss()
{
    finishStream(std::nullopt);
    tearDown();
}

void PopupController::endPushToTalk()
{
    m_viewModel->endPushToTalk();
}

void PopupController::beginStream(std::optional<PopupAction> activePill)
{
    m_viewModel->beginStream(activePill);
}

void PopupController::appendDelta(const QString &delta)
{
    m_viewModel->appendDelta(delta);
}

void PopupController::streamFinished()
{
    m_unsent.reset();
    m_inFlight.reset();
    m_viewModel->streamFinished();
    const QString reply = m_viewModel->streamedResult();
    if (!m_panel || isUpHere()) {
        send(PopupEvent::applyResult(reply));
        return;
    }
    if (m_heldResult)
        m_heldResult->cancel();
    m_heldResult = std::make_unique<CancellationSource>();
    holdResult(QPointer<PopupController>(this), reply, m_heldResult->token());
}

QCoro::Task<void> PopupController::holdResult(QPointer<PopupController> self, QString reply, CancellationToken token)
{
    auto clock = self->m_deps.services.clock;
    for (;;) {
        if (!self || token.isCancelled())
            co_return;
        if (self->isUpHere()) {
            self->m_heldResult.reset();
            self->send(PopupEvent::applyResult(reply));
            co_return;
        }
        const auto target = self->m_targetApp;
        if (target && self->m_deps.desktop && !self->m_deps.desktop->isRunning(target->pid)) {
            self->m_heldResult.reset();
            self->showCopyFallback(reply);
            co_return;
        }
        const bool slept = co_await clock->sleep(heldPollInterval, token);
        if (!slept)
            co_return;
    }
}

void PopupController::streamFailed(const QString &message)
{
    if (m_inFlight)
        m_unsent = std::exchange(m_inFlight, std::nullopt);
    m_viewModel->streamFailed(message);
}

void PopupController::streamHitLimit(const QString &message)
{
    if (m_inFlight)
        m_unsent = std::exchange(m_inFlight, std::nullopt);
    m_viewModel->streamHitLimit(message);
}

void PopupController::keepUnsent()
{
    const QString left = m_viewModel->input().trimmed();
    if (left.isEmpty() || m_inFlight || m_viewModel->phase().kind != PopupPhase::Kind::idle)
        return;
    m_unsent = Request{left, m_check.holdOf(left)};
    // Kept as it is now: the pill's tear-down does not take it again.
    m_offeredUnsent = false;
}

void PopupController::forgetUnsentRequest()
{
    m_unsent.reset();
    m_inFlight.reset();
    m_offeredUnsent = false;
}

void PopupController::applyFailed(const QString &message)
{
    m_viewModel->applyFailed(message);
    // The refusal is shown where the user is.
    if (m_panel && m_shown && (m_handingOff || m_viewModel->hiddenAway())) {
        m_handingOff = false;
        m_viewModel->setHiddenAway(false);
        m_panel->setInputPassThrough(false);
        m_panel->fadeIn();
        m_panel->orderFront();
    }
}

void PopupController::attachScreenshot(std::optional<Screenshot> screenshot,
                                       std::optional<ScreenCaptureErrorMessage> error)
{
    // Only into the session it was taken for, while it is open, and not
    // once a request went without it.
    if (!m_session || !m_shown || m_screenshotDeclined)
        return;
    if (screenshot != m_viewModel->attachedScreenshot()) {
        m_chipSeenSince.reset();
        ++m_chipShows;
    }
    m_viewModel->setAttachedScreenshot(std::move(screenshot));
    m_viewModel->setScreenshotError(std::move(error));
}

std::optional<Screenshot> PopupController::currentScreenshot() const
{
    return m_viewModel->attachedScreenshot();
}

void PopupController::showFocusGuidance(const QString &message)
{
    m_viewModel->setPhase(PopupPhase::guidance(message, QStringLiteral("cursorarrow")));
}

void PopupController::showCopyFallback(const QString &text, const QString &howToPaste)
{
    if (m_deps.clipboard) {
        m_deps.clipboard->write(ClipboardText::content(text));
    }
    m_viewModel->setPhase(PopupPhase::readyToCopy(text, howToPaste));
    m_handingOff = false;
    m_viewModel->setHiddenAway(false);
    if (!m_panel)
        return;
    m_panel->setInputPassThrough(false);
    if (!m_panel->isVisible() || m_panel->windowOpacity() < 1.0) {
        m_panel->fadeIn();
        m_panel->orderFront();
    }
    // The keyboard is back in the editor, whose own key puts the reply in:
    // the pill goes once read, as the status display does after a rewrite.
    // Left up, it would wait for an Escape that the editor gets instead (in
    // Emacs a prefix that swallows the next command).
    if (m_outcomeWait)
        m_outcomeWait->cancel();
    m_outcomeWait.reset();
    if (!howToPaste.isEmpty()) {
        m_outcomeWait.emplace();
        putAwayOnceRead(QPointer<PopupController>(this), RewriteHUDController::messageDuration(howToPaste),
                        m_outcomeWait->token());
    }
}

QCoro::Task<void> PopupController::putAwayOnceRead(QPointer<PopupController> self, Duration after,
                                                   CancellationToken token)
{
    auto clock = self->m_deps.services.clock;
    const bool slept = co_await clock->sleep(after, token);
    if (!slept || token.isCancelled() || !self)
        co_return;
    self->m_outcomeWait.reset();
    if (self->isVisible() && self->m_viewModel->phase().kind == PopupPhase::Kind::readyToCopy)
        self->closeByUser();
}

QCoro::Task<void> PopupController::yieldKeyFocusToTarget()
{
    if (!m_panel)
        co_return;
    QPointer<PopupController> self(this);
    m_handingOff = true;
    // Invisible and out of the pointer's way until the session ends or the
    // pill shows again.
    m_panel->setInputPassThrough(true);
    QPointer<FloatingPanel> panel = m_panel;
    co_await panel->fadeOut();
    if (!self)
        co_return;
    auto desktop = m_deps.desktop;
    auto clock = m_deps.services.clock;
    const std::optional<qint32> pid = targetAppPid();
    const quint32 window = m_targetWindow;
    if (desktop && pid && !desktop->hasFocus(*pid, window)) {
        desktop->focusWindow(window);
        co_await untilFocused(desktop, clock, *pid, window, std::chrono::milliseconds(500));
    }
    co_await clock->sleep(handOffPause);
    // Unmapped while handed off, so it neither covers the target nor takes
    // the focus back; a copy fallback or a new session shows it again.
    if (self && self->m_handingOff && self->m_panel)
        self->m_panel->orderOut();
}

} // namespace solvane
