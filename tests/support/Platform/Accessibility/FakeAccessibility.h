#pragma once

#include "Platform/Accessibility/Accessibility.h"

#include <QMap>
#include <functional>
#include <map>
#include <vector>

namespace solvane {

// In-memory accessibility trees for tests. Every call answers at once from
// the nodes the test built; any call on any element can be made to fail.
class FakeAccessibility final : public Accessibility
{
public:
    enum class Call {
        enableAccessibility,
        applicationElement,
        processId,
        systemFocusedElement,
        applicationFocusedElement,
        focusedWindow,
        windows,
        role,
        roleName,
        states,
        parent,
        children,
        frame,
        selectedText,
        selectedTextRange,
        boundsForRange,
        isValueSettable,
        offersEditableText,
        text,
        shownText,
        focusedDescendant,
        toolkit,
    };

    struct Node
    {
        AccessibleRole role = AccessibleRole::unknown;
        QString roleName;
        AccessibleStates states;
        std::optional<QRect> frame;
        // The element's text; without it the element has no text interface.
        std::optional<QString> text;
        // The text as drawn, when it differs from `text` (a field that hides it).
        std::optional<QString> shownText;
        // The selection inside `text`; without it there is no range to read.
        std::optional<TextRange> selection;
        // Overrides the selected text derived from `text` and `selection`.
        std::optional<QString> selectedText;
        // What boundsForRange answers; without it `notSupported`.
        std::optional<QRect> rangeBounds;
        bool settable = false;
        // Offers its text for editing although no state says it is
        // editable (`settable` offers it too); read-only in `states` refuses it.
        bool editableText = false;
    };

    FakeAccessibility();

    // Builds an application root for `pid`.
    AccessibleElement addApplication(qint32 pid, const QString &name = {});
    // Adds `node` as the last child of `parent`.
    AccessibleElement addElement(const AccessibleElement &parent, Node node);
    // Marks a child of the application as one of its windows; `focused`
    // makes it the application's focused window.
    void setWindow(const AccessibleElement &window, bool focused = false);
    Node &node(const AccessibleElement &element);
    // Removes an element and its subtree; calls on it then give invalidElement.
    void remove(const AccessibleElement &element);

    void setTrusted(bool trusted) { m_trusted = trusted; }
    // Sets the desktop focus (and the application's focus) and reports it on focusChanges().
    void setFocus(std::optional<AccessibleElement> element);
    // What the application's root says of its toolkit; without it `notSupported`.
    void setToolkit(const AccessibleElement &application, AccessibleToolkit toolkit);
    // Sets only an application's own focused element.
    void setApplicationFocus(const AccessibleElement &application, std::optional<AccessibleElement> element);

    // Makes `call` fail with `error`: on one element, or on every element when `element` is null.
    void failCall(Call call, AccessibilityError error, const AccessibleElement &element = {});
    void clearFailures() { m_failures.clear(); }
    // Decides what enableAccessibility(pid) answers; by default success when
    // the application exists and timedOut when it does not.
    void setEnableHandler(std::function<AxResult<Unit>(std::optional<qint32>)> handler) { m_enableHandler = std::move(handler); }

    // Makes every call take `cost` of the caller's time, reported through
    // `spend` (a test clock moves on by it); a call whose timeout is shorter
    // spends its timeout and fails with timedOut. A search costs two calls
    // per element it visits.
    void setCallCost(Duration cost, std::function<void(Duration)> spend)
    {
        m_callCost = cost;
        m_spend = std::move(spend);
    }

    // Makes `call` need `latency` to answer: asked with a shorter timeout it
    // fails with timedOut (no time passes).
    void setCallLatency(Call call, Duration latency) { m_latencies[int(call)] = latency; }

    int callCount(Call call) const;
    void resetCallCounts() { m_calls.clear(); }
    bool accessibilityEnabled() const { return m_enabled; }

    bool isTrusted() const override { return m_trusted; }
    QCoro::Task<AxResult<Unit>> enableAccessibility(std::optional<qint32> pid, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<AccessibleElement>> applicationElement(qint32 pid, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<AccessibleToolkit>> toolkit(const AccessibleElement &application, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<qint32>> processId(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<std::optional<AccessibleElement>>> focusedElement(Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<std::optional<AccessibleElement>>> focusedElement(const AccessibleElement &application, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<std::optional<AccessibleElement>>> focusedWindow(const AccessibleElement &application, Duration timeout = defaultTimeout) override;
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
    QCoro::Task<AxResult<bool>> isValueSettable(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<bool>> offersEditableText(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<QString>> text(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<QString>> shownText(const AccessibleElement &element, Duration timeout = defaultTimeout) override;
    QCoro::Task<AxResult<std::optional<AccessibleElement>>> focusedDescendant(const AccessibleElement &root, int maxVisited,
                                                                             Duration timeout = defaultTimeout) override;
    AsyncStream<AccessibleElement> focusChanges() override;

    using Accessibility::focusedElement;

private:
    struct Entry
    {
        Node node;
        qint32 pid = 0;
        AccessibleElement parent;
        QList<AccessibleElement> children;
        QList<AccessibleElement> windows;
        std::optional<AccessibleElement> focusedWindow;
        std::optional<AccessibleElement> focus; // for application roots
        std::optional<AccessibleToolkit> toolkit; // for application roots
    };

    // Counts the call and gives the failure set for it, if any.
    std::optional<AccessibilityError> check(Call call, const AccessibleElement &element, Duration timeout = Duration::max());
    Entry *find(const AccessibleElement &element);
    AccessibleElement rootOf(const AccessibleElement &element) const;

    bool m_trusted = true;
    bool m_enabled = false;
    int m_nextId = 1;
    std::map<QString, Entry> m_entries; // by path
    std::optional<AccessibleElement> m_focus;
    std::map<std::pair<int, QString>, AccessibilityError> m_failures; // (call, path or "")
    std::map<int, int> m_calls;
    std::function<AxResult<Unit>(std::optional<qint32>)> m_enableHandler;
    Duration m_callCost = Duration::zero();
    std::map<int, Duration> m_latencies;
    std::function<void(Duration)> m_spend;
    std::vector<AsyncStream<AccessibleElement>::Continuation> m_focusSubscribers;
};

} // namespace solvane
