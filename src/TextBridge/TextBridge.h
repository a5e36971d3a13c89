#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Foundation/Deadline.h"
#include "Foundation/Log.h"
#include "Foundation/Result.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/KeyEvents/KeyEvents.h"
#include "Platform/KeyMonitor/PointerPressLog.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Workspace/Workspace.h"
#include "TextBridge/FocusAssessment.h"
#include "TextBridge/FocusClassifier.h"
#include "TextBridge/PasteOutcome.h"
#include "TextBridge/PasteTarget.h"
#include "Foundation/SerialGate.h"
#include "TextBridge/TargetAppClass.h"
#include "TextBridge/TerminalFocus.h"
#include "TextBridge/TextBridgeError.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// Reads the selection of the frontmost application by typing the copy chord
// and reading the clipboard, writes a reply back by offering it on the
// clipboard and typing the paste chord, and judges the focused element.
// Around every copy and paste the user's clipboard is saved and put back;
// only a paste that nobody read leaves the reply there for the user. In a
// terminal that reply is held for the terminal's own paste key, and the
// user's clipboard comes back once the terminal has read it, after
// heldReplyTime, or when the next capture or paste begins; a copy by anyone
// else in the meantime ends it with nothing given back (the new copy wins).
// After a capture, a second copy of the same text by the same application
// (a chord taken twice) is undone for copyEchoTime, or until the next
// capture or paste begins.
//
// Lives on the main thread; its work is coroutines that never block the event
// loop (every accessibility and clipboard call is asynchronous and bounded).
// Clipboard operations run one at a time: a capture or paste waits for the
// one in progress, so two of them never save each other's intermediate state.
//
// Terminals take Control+C as an interrupt: their selection is read from the
// primary selection instead (only while the terminal holds it and took it
// after the last click in its window, which clears the highlight but not the
// selection), and replies are pasted with the terminal's own chord. Which
// focus is a terminal's, TerminalFocus tells.
//
// Editors whose Control keys are commands of their own (Emacs, vim), and
// applications whose toolkit's Control chords are not the clipboard's (the
// Athena widgets) or whose toolkit is not known, get no chord at all: their
// selection is read from the primary selection as a terminal's, and a reply
// is left on the clipboard (pasteNotSent) for their own paste key.
//
// A read of the reply that carries the server time at which it took the
// clipboard (or an earlier one) was made as the reader saw the owner change,
// not for the paste key sent later: it does not count as the paste.
//
// Every operation has one deadline for all its accessibility calls, so an
// application that answers slowly costs it a bounded time.
class TextBridge
{
public:
    struct Dependencies
    {
        std::shared_ptr<Accessibility> accessibility;
        std::shared_ptr<Pasteboard> clipboard;
        std::shared_ptr<Pasteboard> primary;
        std::shared_ptr<KeyEvents> keys;
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<Clock> clock;
        // Whether this process may use the accessibility bus; by default the bus's own answer.
        std::function<bool()> accessibilityCheck;
        // How long a paste may take to be read.
        Duration consumptionDeadline = std::chrono::seconds(1);
        // Clicks in terminals, which clear their highlighted selection; without
        // it a terminal's primary selection is taken whenever it owns one.
        std::shared_ptr<PointerPressLog> presses;
        // Which processes run a terminal; without it only terminal emulators
        // known by name are told.
        std::shared_ptr<TerminalProcesses> terminals;
    };

    // The clipboard's change count is a cheap atomic read, so it is looked at
    // often: the copied text is in hand within a few milliseconds of the copy
    // (an application answers a copy in one to a few milliseconds, and the
    // whole rewrite waits on this).
    static constexpr Duration copyPollInterval = std::chrono::milliseconds(2);
    static constexpr Duration copyTimeout = std::chrono::milliseconds(500);
    // The copy's wait where the field said it has a selection, or took too
    // long to say anything: a copy is expected, and an application that
    // answers slowly (a busy machine, a long selection) copies slowly too.
    // It stays within the keyboard hold of a tap, which the copy runs in.
    static constexpr Duration expectedCopyTimeout = std::chrono::seconds(1);
    static constexpr Duration pastePollInterval = std::chrono::milliseconds(20);
    static constexpr Duration pasteSettle = std::chrono::milliseconds(100);
    // The user's clipboard, read whole before the bridge borrows it: an
    // owner on a busy machine takes more than half a second to answer, and
    // what is not read by then is not given back.
    static constexpr Duration clipboardSnapshotDeadline = std::chrono::seconds(2);
    // How long a readable field may take to show a paste it read.
    static constexpr Duration confirmationDeadline = std::chrono::seconds(1);
    static constexpr int unlockReclassifications = 12;
    static constexpr Duration unlockWait = std::chrono::milliseconds(100);
    // What a capture spends at most on asking the focused element whether
    // it has a selection before it falls back to the copy.
    static constexpr Duration selectionHintDeadline = std::chrono::milliseconds(300);
    // One assessment of the focused element, all its calls together.
    static constexpr Duration assessmentDeadline = std::chrono::milliseconds(500);
    // What a paste spends at most on asking whether the focus of an
    // application that runs a terminal is that terminal's.
    static constexpr Duration terminalFocusDeadline = std::chrono::milliseconds(300);
    // How long a terminal's paste key waits at most for the terminal to have
    // asked what the clipboard holds (GNOME Terminal asks within a few
    // milliseconds of the change, some tens on a busy machine), and how
    // often it looks.
    static constexpr Duration typesWait = std::chrono::milliseconds(250);
    static constexpr Duration typesPollInterval = std::chrono::milliseconds(2);
    // How long a paste key waits at most for the server to tell when the
    // reply took the selection (a local server tells within a millisecond),
    // and then for the server's clock, counted in milliseconds, to move on.
    static constexpr Duration ownedSinceWait = std::chrono::milliseconds(50);
    static constexpr Duration serverTick = std::chrono::milliseconds(2);
    // How far apart the copy and paste chords' key events go into Qt's web engine.
    static constexpr int qtWebEngineKeyGapMs = 30;

    // How long after a capture's copy the user's clipboard is kept from a
    // second copy of the same selection by the same application, and how
    // often it is looked at (a change count, read without a round trip).
    static constexpr Duration copyEchoTime = std::chrono::seconds(2);
    static constexpr Duration copyEchoPollInterval = std::chrono::milliseconds(20);
    // What one look at a new copy may take: its text and its owner.
    static constexpr Duration copyEchoReadTimeout = std::chrono::milliseconds(300);

    // How long a reply a terminal did not read is held for its paste key
    // before the user's clipboard comes back, and how often it is looked at.
    static constexpr Duration heldReplyTime = std::chrono::seconds(60);
    static constexpr Duration heldReplyPollInterval = std::chrono::milliseconds(100);

    explicit TextBridge(Dependencies dependencies);
    // A reply still held gives the user's clipboard back.
    ~TextBridge();
    TextBridge(const TextBridge &) = delete;
    TextBridge &operator=(const TextBridge &) = delete;

    // The selected text of the frontmost application, or nothing.
    QCoro::Task<Result<std::optional<QString>, TextBridgeError>> captureSelection(CancellationToken token = {});
    // A capture is coming (the gesture key went down for a second tap): the
    // application in front, its field's selection and the field's kind are
    // asked now, so the capture that follows within `preparedFreshness` types
    // the copy at once, and the application is not kept answering the
    // accessibility bus while it copies. What it finds is for that one
    // capture only: the kind goes to an assessment asked before it.
    void prepareCapture();
    static constexpr Duration preparedFreshness = std::chrono::milliseconds(1000);
    // The kind is served for less time than a key press that still counts as
    // a tap lasts: a tap that follows a long press never takes it.
    static constexpr Duration preparedAssessmentFreshness = std::chrono::milliseconds(500);
    QCoro::Task<bool> hasFocusedEditableTarget();
    QCoro::Task<FocusAssessment> assessFocusedTarget(CancellationToken token = {});
    QCoro::Task<bool> consumptionIsTrustworthy(std::optional<qint32> pid);
    // With a target, pastes only while the target's window is in front;
    // otherwise leaves `text` on the clipboard and fails with pasteNotConsumed.
    // In a web engine, a focused field whose text can be read must show the
    // paste; one that kept its text fails with pasteNotTaken, the text left
    // on the clipboard.
    // A widget that pastes at its cursor beside its selection
    // (CursorPasteSelection) has the selection cut first; a cut that leaves
    // it fails with pasteNotConsumed, the text left on the clipboard.
    QCoro::Task<Result<PasteOutcome, TextBridgeError>> replaceSelection(QString text, std::optional<PasteTarget> target,
                                                                        CancellationToken token = {});

    TargetAppClass classify(qint32 pid) const;
    // Where no copy, paste or cut chord goes (an editor of command keys, an
    // application whose toolkit's chords are not those or is not known),
    // the key that pastes a reply there; none where the chords go.
    std::optional<OwnPasteKey> ownPasteKey(const RunningApplication &front) const;
    // Web-engine applications already switched on and waited for.
    const QSet<qint32> &electronUnlockedPids() const { return m_electronUnlockedPids; }

private:
    // `selected`: the field reports selected text, so a copy that changes
    // nothing failed rather than found nothing.
    // `unanswered`: the field did not tell in time.
    enum class SelectionHint { empty, secure, selected, other, unanswered };

    // What a capture asks before it copies: the application in front and
    // what its focused field says about a selection.
    struct CaptureProbe
    {
        std::optional<RunningApplication> front;
        SelectionHint hint = SelectionHint::unanswered;
        // The element the hint was asked of, and its role; none when none
        // was found or its role could not be read.
        std::optional<AccessibleElement> focus;
        std::optional<AccessibleRole> focusRole;
        // What that element shows of a terminal, asked only of an
        // application that runs one.
        TerminalFocus::View focusView = TerminalFocus::View::unknown;
    };

    bool trusted() const;
    QCoro::Task<CaptureProbe> probeForCapture();
    QCoro::Task<FocusAssessment> assessFocusedTargetNow();
    // The hint, the focused element and its role, in a CaptureProbe without its front.
    QCoro::Task<CaptureProbe> focusedElementSelectionHint(std::optional<qint32> frontmostPid, Deadline deadline);
    // Nothing when cancelled; otherwise whether the change count passed `count`.
    QCoro::Task<std::optional<bool>> waitForChangeCount(quint64 count, Duration pollInterval, Duration timeout,
                                                        CancellationToken token);
    static void restore(Pasteboard &board, const PasteboardContent &snapshot);
    // `chord` as it goes to `app`: its events apart where they must be.
    KeyChord keyedFor(KeyChord chord, const std::optional<RunningApplication> &app) const;
    // False when cancelled.
    QCoro::Task<bool> waitUntilOwnedSincePassed(const PasteOffer &offer, CancellationToken token);

    // A reply left on a selection for a terminal's own paste key, and the
    // content it stands in for.
    struct HeldReply
    {
        std::shared_ptr<Pasteboard> board;
        std::shared_ptr<PasteOffer> offer;
        PasteboardContent saved;
        // The selection's change count with the reply on it: any other
        // count means another owner took it.
        quint64 count = 0;
        TimePoint until{};
        bool ended = false;
        CancellationSource stop;
    };
    void hold(std::shared_ptr<Pasteboard> board, std::shared_ptr<PasteOffer> offer, PasteboardContent saved);
    // Gives the user's content back now, if a reply is still held.
    void releaseHeldReply(const char *why);
    static QCoro::Task<> watchHeldReply(std::shared_ptr<HeldReply> held, std::shared_ptr<Clock> clock, Log log);

    // The user's clipboard, back after a capture's copy of `copied` by the
    // process showing `window`: a copy that comes again, late, from there
    // with the same text is that same copy, not the user's.
    struct CopyEcho
    {
        std::shared_ptr<Pasteboard> board;
        PasteboardContent saved;
        QString copied;
        quint32 window = 0;
        // The change count with the user's clipboard back on it.
        quint64 count = 0;
        TimePoint restoredAt{};
        bool ended = false;
        CancellationSource stop;
        TimePoint until() const { return restoredAt + copyEchoTime; }
    };
    void watchForCopyEcho(std::shared_ptr<Pasteboard> board, PasteboardContent saved, QString copied, quint32 window);
    // Ends the watch; a change already made is judged first, so that the
    // operation beginning saves the user's clipboard and not the echo.
    // Returns the watch when it was still on: a paste beginning now may see
    // the echo land while its reply is offered.
    QCoro::Task<std::shared_ptr<const CopyEcho>> endCopyEcho();
    // What the board holds now, for a watch: that copy again, the user's
    // own content still (the notice of a copy the restore came after,
    // counted late), or another copy.
    enum class EchoLook { echo, usersStill, another };
    static QCoro::Task<EchoLook> lookForEcho(const CopyEcho &echo, Pasteboard &board);
    // Puts the user's clipboard back if the change the board shows now is
    // the echo; ends the watch if it is another copy. Does nothing once the
    // watch has ended meanwhile.
    static QCoro::Task<> undoIfEcho(std::shared_ptr<CopyEcho> echo, std::shared_ptr<Clock> clock, Log log,
                                    CancellationToken token);
    static QCoro::Task<> watchCopyEcho(std::shared_ptr<CopyEcho> echo, std::shared_ptr<Clock> clock, Log log);

    Dependencies m_deps;
    FocusClassifier m_classifier;
    TerminalFocus m_terminalFocus;
    Log m_log;
    SerialGate m_gate;
    QSet<qint32> m_electronUnlockedPids;
    std::shared_ptr<HeldReply> m_held;
    std::shared_ptr<CopyEcho> m_echo;
    // Terminals' processes that read a paste without asking what the
    // clipboard holds first: their paste key does not wait for that.
    QSet<qint32> m_readsWithoutTypes;
    // A probe and an assessment started by prepareCapture(), and when.
    std::optional<QCoro::Task<CaptureProbe>> m_prepared;
    std::optional<QCoro::Task<FocusAssessment>> m_preparedAssessment;
    TimePoint m_preparedAt{};
};

} // namespace solvane
