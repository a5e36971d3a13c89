#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/DesktopScreens.h"
#include "Foundation/ScreenAnchor.h"
#include "Platform/DesktopEffects/PopupDesktop.h"
#include "Platform/KeyEvents/KeyboardHold.h"
#include "Popup/FloatingPanel.h"
#include "Popup/PillPanel.h"
#include "Popup/PillServices.h"
#include "Popup/PillKeys.h"
#include "Popup/PillSighting.h"
#include "Popup/ReturnCheck.h"
#include "Rewrite/PopupControlling.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace solvane {

class FloatingPanel;
class Pasteboard;
class PopupViewModel;

// Runs the floating ask pill, one session at a time: each presentation
// opens a session whose events (the request, the upgrade, the finished
// reply to apply, the dismissal) go to the ask coordinator. It follows the
// user while a session is open: a click in another application closes an
// idle pill, the pill fades away while a reply is written elsewhere and
// comes back with the user, a finished reply waits until the user is back
// in the application it was asked for.
//
// The pill's window stays focusable: it takes the keyboard focus only when
// the text pill appears or a dictation records (Return sends it, Escape
// discards it), and hands it back to the window it came from before
// anything is pasted. With a keyboard hold, the keys typed since the
// tap that opened the pill wait in the hold and are handed to the pill once
// it has the focus; when the focus does not come in time, the hold lets go
// (its keys reach the application, as typed there) and the pill says so.
// Main thread.
class PopupController final : public QObject, public PopupControlling
{
    Q_OBJECT
public:
    struct Dependencies
    {
        PillServices services;
        std::shared_ptr<PopupDesktop> desktop;
        // Where a reply goes when it cannot be pasted.
        std::shared_ptr<Pasteboard> clipboard;
        // The pointer's position, for a pill without an anchor whose target
        // window's frame is unknown. Required.
        std::function<QPoint()> cursorPosition;
        // The attached screens, the primary first: the pill goes on the work
        // area of the one its reference point is on. Without a screen it
        // goes at that point.
        std::function<QList<ScreenArea>()> screens;
        // Builds the pill's dictators; without one the pill cannot dictate.
        DictatorFactory makeDictator;
        // What the user typed since the tap; without one the pill only asks
        // for the focus.
        std::shared_ptr<KeyboardHold> keyboardHold;
    };

    enum class Placement { topCenter, anchored, dropped };

    static constexpr Duration heldPollInterval = std::chrono::milliseconds(250);
    static constexpr Duration handOffPause = std::chrono::milliseconds(150);
    // How long the text pill waits for the keyboard focus before it gives up.
    static constexpr Duration keyboardLimit = std::chrono::milliseconds(2500);
    static constexpr std::chrono::milliseconds runPause = ReturnCheck::runPause;
    static constexpr std::chrono::milliseconds seeingTime = ReturnCheck::tapSeeing;
    static constexpr std::chrono::milliseconds pillSeeing = ReturnCheck::pillSeeing;
    // How long an answer to a question for the display server's time is
    // awaited; without one by then, the time is not known.
    static constexpr Duration serverTimeLimit = std::chrono::milliseconds(1000);

    static QString keyboardNote() { return QStringLiteral("Couldn't take the keyboard — click here to type"); }
    // Under a request the pill holds back: why, and what sends or drops it.
    static QString typedAheadNote()
    {
        return QStringLiteral("Typed before this showed — Ctrl+Return sends it to the AI, Escape drops it");
    }
    static QString passwordNote()
    {
        return QStringLiteral("Looks like a password — Ctrl+Return sends it to the AI, Escape drops it");
    }
    static QString notSentNote()
    {
        return QStringLiteral("Not sent yet — Ctrl+Return sends it to the AI, Escape drops it");
    }

    explicit PopupController(Dependencies dependencies, QObject *parent = nullptr);
    ~PopupController() override;

    // The application shell's view.
    PopupOccupancy occupancy() const override;
    bool isUpHere() const override;
    void setMakeDictator(DictatorFactory factory) override { m_makeDictator = std::move(factory); }
    void setOnPresenceChanged(std::function<void(bool)> callback) override { m_onPresenceChanged = std::move(callback); }
    void takeKeyboard() override;
    QCoro::Task<bool> giveKeyboardBack() override;
    bool showsOutcome() const override;
    void forgetUnsentRequest() override;

    // The ask coordinator's view.
    std::optional<TargetApplication> targetApp() const override { return m_targetApp; }
    AsyncStream<PopupEvent> present(const QString &selection, PopupMode mode, std::optional<Screenshot> screenshot,
                                    std::optional<ScreenCaptureErrorMessage> screenshotError,
                                    std::optional<ScreenAnchor> anchor, PopupMicBehavior mic) override;
    void dismiss() override;
    void endPushToTalk() override;
    void beginStream(std::optional<PopupAction> activePill) override;
    void appendDelta(const QString &delta) override;
    void streamFinished() override;
    void streamFailed(const QString &message) override;
    void streamHitLimit(const QString &message) override;
    void applyFailed(const QString &message) override;
    std::optional<Screenshot> currentScreenshot() const override;
    void attachScreenshot(std::optional<Screenshot> screenshot,
                          std::optional<ScreenCaptureErrorMessage> error) override;
    void showFocusGuidance(const QString &message) override;
    void showCopyFallback(const QString &text, const QString &howToPaste = QString()) override;
    QCoro::Task<void> yieldKeyFocusToTarget() override;
    void releaseKeyboard() override;

    // State, for tests.
    PopupViewModel &viewModel() { return *m_viewModel; }
    std::optional<QString> unsentRequest() const
    {
        return m_unsent ? std::optional<QString>(m_unsent->text) : std::nullopt;
    }
    FloatingPanel *panel() const { return m_panel; }
    PillPanel *pillPanel() const { return m_pillPanel; }
    Placement placement() const { return m_placement; }
    bool isHandingOff() const { return m_handingOff; }
    bool isHoldingResult() const { return m_heldResult != nullptr; }
    bool isSessionOpen() const { return m_session.has_value(); }
    // Escape that reached the window rather than the pill's content: it
    // ends a dictation, or else the session.
    void escapeInPanel();
    // The same for Return: while recording it sends the dictation, as the
    // send button does. False when it is not the pill's to take.
    bool returnInPanel();
    // Why the request in the pill would be held now.
    std::optional<ReturnCheck::Hold> heldAs() const;
    // The server time at which the pill was last seen on the screen.
    std::optional<quint32> shownSince() const { return m_sighting.shownSince(); }
    // The same for the attached screenshot's chip: a request takes the
    // screenshot only when its Return came after it.
    std::optional<quint32> screenshotChipSeenSince() const { return m_chipSeenSince; }

private:
    bool isRecording() const;
    bool isProcessing() const;
    bool isVisible() const;
    void send(PopupEvent event);
    void finishStream(std::optional<PopupEvent> event);
    void closeByUser();
    void tearDown();
    void ensurePanel();
    void host();
    void place(std::optional<ScreenAnchor> anchor);
    void fitToContent();
    // Puts the pill of `size` with its row's top-left corner at `row`, and
    // its lines on the side m_linesAbove prefers when they fit on `area`
    // there, else on the other side; the row moves only when the pill would
    // leave `area` either way.
    void arrange(QPoint row, QSize size, const std::optional<QRect> &area);
    void drag(QPoint at, PillPanel::DragPhase phase);
    void handleScreenChange();
    void startFollowing();
    void stopFollowing();
    void followTheUser();
    void pointerPressed(QPoint at, bool onOwnWindow);
    void watchExposure();
    void exposureChanged(bool exposed);
    bool judgeKey(const PopupDesktop::TypedKey &key);
    void fieldKey(const QKeyEvent &key);
    void fieldEdited(const QString &text);
    void inputChanged();
    void submitTyped(const QString &text, bool withControl);
    // Every road out: sends `text` (`typed`: the part of it typed rather
    // than said) unless the check holds it; then it stays in the field,
    // held, and the pill says why. Whether it went.
    bool sendRequest(const QString &text, const QString &typed, PopupInputSource source, bool deliberate,
                     std::optional<quint32> pressedAt);
    // Shows, for what the field holds now, whether it is held: dots, and
    // (from the loop) the note.
    void showHold();
    void screenshotChipShown();
    // Whether the screenshot goes with a request sent by a Return pressed at
    // `pressedAt` (none: sent now, without a key): only when its chip was on
    // the screen before. Otherwise it is taken off the pill, and one still
    // coming is not attached to this session.
    void settleScreenshotForRequest(std::optional<quint32> pressedAt);
    void focusPill();
    void returnKeyboard();
    // While the pill records (other than held with the trigger key) its
    // window keeps the keyboard, so Return and Escape reach it rather than
    // the application behind it.
    bool keepsKeyboardWhileRecording() const;
    void keepKeyboardWhileRecording();
    void keyboardArrived();
    void stopWaitingForKeyboard();
    static QCoro::Task<void> waitForKeyboard(QPointer<PopupController> self, CancellationToken token);
    static QCoro::Task<void> holdResult(QPointer<PopupController> self, QString reply, CancellationToken token);
    static QCoro::Task<void> fadeAway(QPointer<PopupController> self);
    static QCoro::Task<void> putAwayOnceRead(QPointer<PopupController> self, Duration after, CancellationToken token);

    Dependencies m_deps;
    std::unique_ptr<PopupViewModel> m_viewModel;
    QPointer<FloatingPanel> m_panel;
    QPointer<PillPanel> m_pillPanel;
    std::optional<QSize> m_pillSize;
    std::optional<AsyncStream<PopupEvent>::Continuation> m_session;
    std::unique_ptr<CancellationSource> m_heldResult;
    // Puts away a pill left saying the reply waits for the editor's own key.
    std::optional<CancellationSource> m_outcomeWait;
    bool m_handingOff = false;
    std::optional<CancellationSource> m_keyboardWait;
    // The pill is up (possibly faded away or handed off) between a
    // presentation and its tear-down.
    bool m_shown = false;
    bool m_following = false;
    QList<QMetaObject::Connection> m_followConnections;
    Placement m_placement = Placement::topCenter;
    std::optional<ScreenAnchor> m_lastAnchor;
    // A pill placed above its anchor puts its lines over its row, away from
    // the field; otherwise under it.
    bool m_linesAbove = false;
    // Where the row was last put, in the pill's coordinates, and how far
    // below where it was meant to go (a pill taller than its work area).
    QRect m_rowInPill;
    int m_rowShift = 0;
    struct Drag
    {
        QPoint mouse;
        QPoint origin;
    };
    std::optional<Drag> m_drag;
    // The session records while the trigger key is held.
    bool m_heldToTalk = false;
    std::optional<TargetApplication> m_targetApp;
    quint32 m_targetWindow = 0;
    QRect m_targetFrame; // the target window on the screen when the pill opened
    std::function<void(bool)> m_onPresenceChanged;
    DictatorFactory m_makeDictator;
    // The pill's window, watched for its exposure.
    QPointer<QWindow> m_exposureWindow;
    // From when the pill counts as seen, what may leave it, and the judge
    // of its keys.
    PillSighting m_sighting;
    ReturnCheck m_check;
    PillKeys m_keys;
    // Asks the desktop for the server's time: `done` runs once, with none
    // when no answer came within serverTimeLimit.
    void askServerTime(std::function<void(std::optional<quint32>)> done);
    // When the screenshot's chip was seen, and whether a request went
    // without the screenshot (its chip not yet seen).
    std::optional<quint32> m_chipSeenSince;
    quint64 m_chipShows = 0;
    // The showing whose chip was last drawn: an answer that comes back for an
    // earlier showing asks again for this one.
    std::optional<quint64> m_chipDrawnIn;
    bool m_askingChipTime = false;
    quint64 m_chipAsks = 0;
    // The chip was seen, but the display did not tell when.
    bool m_chipTimeUnknown = false;
    // The chip was drawn while the pill was still too faint to be seen.
    bool m_chipWaitsToBeSeen = false;
    bool m_screenshotDeclined = false;
    // The request of this session on its way, and the last one that failed
    // (the backend out of reach, the weekly limit…), which the next pill
    // opens with so that nothing the user typed is lost. In memory only:
    // forgotten once a request goes through, when the user empties the
    // field it came back into or drops it held, and at sign-out.
    struct Request
    {
        QString text;
        // Why it was held before it went: held so again when offered.
        std::optional<ReturnCheck::Hold> mark;
    };
    // What the pill holds now, kept when it closes by a click elsewhere.
    void keepUnsent();
    std::optional<Request> m_inFlight;
    std::optional<Request> m_unsent;
    bool m_offeredUnsent = false;
};

} // namespace solvane
