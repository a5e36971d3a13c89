#pragma once

#include "Foundation/Clock.h"
#include "Foundation/Waker.h"
#include "Platform/Accessibility/Accessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <atomic>
#include <vector>

namespace solvane {

// Accessibility over the AT-SPI 2 bus, spoken directly over D-Bus: every
// call is an asynchronous method call within its timeout, so a hung
// application can only make a question fail, never block the event loop.
// A method that makes several calls (a search of the tree) spends its
// timeout on all of them together.
// The bus has no query for the focused element: it is followed from the
// applications' focus events, with a bounded search of the tree as fallback.
// Qt reports the current item of every list, table and tab bar as focused,
// also while the keyboard is in an editor beside it: where the reported focus
// takes no text, the focused editable element of its window is the answer
// (outside GTK, which marks only the widget that has the keyboard).
// Toolkits that answer extents relative to their window whatever is asked
// (GTK 4) are told apart by the same answer for both kinds of coordinates
// and their window at the origin; their rectangles are moved by where the
// window's content lies on the screen (from X11).
class AtspiAccessibility final : public QObject, public Accessibility
{
    Q_OBJECT

public:
    // Starts connecting to the accessibility bus of the session: the calls
    // that find it run on a worker, so construction never waits for the bus.
    // Until the connection stands isTrusted() is false, and calls wait for it
    // within their own timeout. Each method's timeout is one deadline on
    // `clock` for every call it makes.
    explicit AtspiAccessibility(std::shared_ptr<Clock> clock);
    ~AtspiAccessibility() override;

    bool isTrusted() const override;
    QCoro::Task<AxResult<Unit>> enableAccessibility(std::optional<qint32> pid, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<AccessibleElement>> applicationElement(qint32 pid, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<AccessibleToolkit>> toolkit(const AccessibleElement &application, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<qint32>> processId(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<std::optional<AccessibleElement>>> focusedElement(Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<std::optional<AccessibleElement>>> focusedElement(const AccessibleElement &application,
                                                                          Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<std::optional<AccessibleElement>>> focusedWindow(const AccessibleElement &application,
                                                                         Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<QList<AccessibleElement>>> windows(const AccessibleElement &application, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<AccessibleRole>> role(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<QString>> roleName(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<AccessibleStates>> states(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<std::optional<AccessibleElement>>> parent(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<QList<AccessibleElement>>> children(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<QRect>> frame(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<QString>> selectedText(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<TextRange>> selectedTextRange(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<QRect>> boundsForRange(const AccessibleElement &element, TextRange range, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<bool>> offersEditableText(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<bool>> isValueSettable(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<QString>> text(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<QString>> shownText(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<std::optional<AccessibleElement>>> focusedDescendant(const AccessibleElement &root, int maxVisited,
                                                                             Duration timeout = defaultTimeout) override;
    AsyncStream<AccessibleElement> focusChanges() override;

    using Accessibility::focusedElement;

private Q_SLOTS:
    void onStateChanged(const QString &kind, int detail1, int detail2, const QDBusVariant &data, const QDBusMessage &message);
    void onFocusEvent(const QString &kind, int detail1, int detail2, const QDBusVariant &data, const QDBusMessage &message);
    void onStatusChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    struct BusLookup;
    // The session's accessibility bus: its switch and a connection to it.
    // Blocking; runs on a worker.
    static BusLookup lookUpBus(const QString &connectionName);
    void startConnecting();
    void finishConnecting(const BusLookup &lookup);
    // Whether the connection stands, waiting at most `timeout` for one under way.
    QCoro::Task<bool> whenConnected(Duration timeout);
    // The element typing goes to when `reported` (said to be focused) takes
    // no text: the focused editable element of its application's active
    // window, if there is one; else (and always in GTK) `reported` itself.
    QCoro::Task<AxResult<std::optional<AccessibleElement>>> keyboardHolder(const AccessibleElement &reported,
                                                                           const AccessibleStates &reportedStates, Duration timeout);
    struct FocusSearch;
    // The focused element of the application's active window, for
    // applications that send no focus events (GTK 4): a search of the window
    // that goes on for focusSearchTimeout whatever its callers wait, once at
    // a time per application; what it finds is kept as the application's
    // focus, which later calls check with one question. Callers wait at most
    // `timeout`.
    QCoro::Task<AxResult<std::optional<AccessibleElement>>> searchedFocus(const AccessibleElement &application, Duration timeout);
    static QCoro::Task<void> runFocusSearch(QPointer<AtspiAccessibility> self, AccessibleElement application,
                                            std::shared_ptr<FocusSearch> search);
    // One search below a root at a time, which goes on for focusSearchTimeout
    // whatever its callers wait: on a busy machine a search of a few hundred
    // elements takes longer than one caller waits, and a search started anew
    // by every caller would never end. What it finds is kept for the root,
    // and later callers check it with one question.
    static QCoro::Task<void> runDescendantSearch(QPointer<AtspiAccessibility> self, AccessibleElement root, int maxVisited,
                                                 std::shared_ptr<FocusSearch> search);
    // Breadth-first below `root` for the focused element (see focusedDescendant),
    // stopping when `self` goes.
    static QCoro::Task<AxResult<std::optional<AccessibleElement>>> searchFocused(QPointer<AtspiAccessibility> self,
                                                                                AccessibleElement root, int maxVisited,
                                                                                Duration timeout);
    void focusGained(const AccessibleElement &element);
    // Once per application whose focus is asked for: reads its attributes
    // (web engines open their pages' tree then).
    void greet(const QString &service);
    // Once per process not found on the bus: sets the session's switch again.
    void summon(qint32 pid);
    QCoro::Task<AxResult<QDBusMessage>> call(const AccessibleElement &element, const QString &interface, const char *method,
                                             const QVariantList &arguments, Duration timeout);
    QCoro::Task<AxResult<QVariant>> property(const AccessibleElement &element, const QString &interface, const char *name,
                                             Duration timeout);
    QCoro::Task<AxResult<QStringList>> interfaces(const AccessibleElement &element, Duration timeout);
    // The element's states where it offers the editable-text interface; none where it does not.
    QCoro::Task<AxResult<std::optional<AccessibleStates>>> editableTextStates(const AccessibleElement &element,
                                                                            Duration timeout);
    QCoro::Task<AxResult<QList<AccessibleElement>>> applications(Duration timeout);
    QCoro::Task<AxResult<QRect>> extents(const AccessibleElement &element, uint coordinates, Duration timeout);
    // One character's box on the screen, whatever coordinates its toolkit answers in.
    QCoro::Task<AxResult<QRect>> characterBox(const AccessibleElement &element, int offset, Duration timeout);
    // The caret before the character at `offset`, as a zero-width box.
    QCoro::Task<AxResult<QRect>> caretBox(const AccessibleElement &element, int offset, Duration timeout);
    // Where the content of the window holding `element` lies on the screen,
    // for toolkits whose extents are relative to it; none for the others
    // (then remembered) or when it cannot be told.
    QCoro::Task<std::optional<QPoint>> windowContentOrigin(const AccessibleElement &element, Duration timeout);

    std::shared_ptr<Clock> m_clock;
    QString m_busName;
    QDBusConnection m_bus;
    bool m_connecting = false;
    bool m_watchingStatus = false;
    std::vector<std::shared_ptr<Waker>> m_connectWaiters;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_enabled{false};
    std::optional<AccessibleElement> m_focus;
    QHash<QString, AccessibleElement> m_applicationFocus; // last focus by bus name
    QHash<QString, qint32> m_pids;                        // bus name → process id
    QHash<QString, AccessibleToolkit> m_toolkits;         // bus name → its toolkit
    QSet<QString> m_screenCoordinates;                    // bus names seen answering in screen coordinates
    QSet<QString> m_windowCoordinates;                    // bus names seen answering relative to their window
    QSet<QString> m_greeted;                              // bus names whose attributes were read
    QSet<qint32> m_summoned;                              // processes the switch was set again for
    // Reported focus → the editable element that really holds the keyboard
    // (none: the reported one does); forgotten at every focus event.
    QHash<AccessibleElement, std::optional<AccessibleElement>> m_keyboardHolders;
    QHash<QString, std::shared_ptr<FocusSearch>> m_focusSearches; // by bus name
    QHash<AccessibleElement, std::shared_ptr<FocusSearch>> m_descendantSearches; // by root
    QHash<AccessibleElement, AccessibleElement> m_focusedDescendants;                  // root → focused element found last
    // Parents as last read, and when: walking up from the focused field is
    // a dozen calls the field icon would make several times a second, while
    // a tree's shape changes seldom. Kept for parentKept.
    struct KnownParent
    {
        std::optional<AccessibleElement> parent;
        TimePoint readAt;
    };
    QHash<AccessibleElement, KnownParent> m_parents;
    static constexpr Duration parentKept = std::chrono::seconds(5);
    static constexpr qsizetype maxKnownParents = 4096;
    // The active window of each application as last read: one probe asks
    // for it several times (the field's, the window's and the caret's
    // place), one after another within a fraction of a second.
    struct ActiveWindow
    {
        std::optional<AccessibleElement> window;
        TimePoint readAt;
    };
    QHash<QString, ActiveWindow> m_activeWindows;
    // Where each window-relative application's window content lies, as last
    // found; kept as long as its active window.
    struct ContentOrigin
    {
        std::optional<QPoint> origin;
        TimePoint readAt;
    };
    QHash<QString, ContentOrigin> m_contentOrigins;
    static constexpr Duration activeWindowKept = std::chrono::milliseconds(250);
    // No caller waits for the whole search, so it may take what a slow
    // application on a busy machine needs (several seconds for a few
    // hundred elements); a search that always ran out would never be done.
    static constexpr Duration focusSearchTimeout = std::chrono::seconds(10);
    // The roots of trees another process embeds in `element` (a socket,
    // which lists no children), at most maxEmbeddedChildren; none on any
    // failure.
    QCoro::Task<QList<AccessibleElement>> embeddedChildren(const AccessibleElement &element, Duration timeout);
    // Embedded trees followed below one socket, at most.
    static constexpr int maxEmbeddedChildren = 4;
    static constexpr int keyboardSearchBudget = 400;
    std::vector<AsyncStream<AccessibleElement>::Continuation> m_subscribers;
};

} // namespace solvane
