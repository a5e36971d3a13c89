/*
 * In-memory accessibility tree. Entries are keyed by path and each records its parent, children
 * and process id; root entries are applications. The test builds the tree with addApplication and
 * addElement, and steers focus, windows, toolkit, latency, cost and failures. Every query except
 * enableAccessibility first goes through check(), which counts the call and may fail it. Only then
 * does the query read the entry; unknown elements give invalidElement and missing optional data
 * gives notSupported. Focus changes also set the focused state on nodes and are pushed to
 * focusChanges() streams.
 */
#include "Platform/Accessibility/FakeAccessibility.h"

#include <deque>

namespace solvane {

namespace {
// Every element made here carries this service name; find() rejects elements from any other
// service.
const QString kService = QStringLiteral(":fake.1");

// QCoro's return_value moves from any lvalue handed to co_return; answers
// taken from the tree must be copied, or the tree loses them.
template<typename T>
T copyOf(const T &value)
{
    return value;
}
}

FakeAccessibility::FakeAccessibility()
{
    // The default handler: enabling without a pid succeeds. With a pid it succeeds only if an
    // application entry has that pid; otherwise it times out.
    m_enableHandler = [this](std::optional<qint32> pid) -> AxResult<Unit> {
        if (!pid)
            return Unit{};
        for (const auto &[path, entry] : m_entries) {
            if (entry.pid == *pid && entry.node.role == AccessibleRole::application)
                return Unit{};
        }
        return AccessibilityError::timedOut;
    };
}

AccessibleElement FakeAccessibility::addApplication(qint32 pid, const QString &name)
{
    // Ids come from one counter shared with addElement, so every path is unique, for example
    // "/app/0", then "/node/1".
    AccessibleElement element{kService, QStringLiteral("/app/%1").arg(m_nextId++)};
    Entry entry;
    entry.node.role = AccessibleRole::application;
    entry.node.roleName = QStringLiteral("application");
    entry.node.text = std::nullopt;
    // The name is not stored anywhere.
    Q_UNUSED(name);
    entry.pid = pid;
    m_entries[element.path] = entry;
    return element;
}

AccessibleElement FakeAccessibility::addElement(const AccessibleElement &parent, Node node)
{
    AccessibleElement element{kService, QStringLiteral("/node/%1").arg(m_nextId++)};
    Entry entry;
    entry.node = std::move(node);
    entry.parent = parent;
    // A known parent gives the child its pid and lists it as a child. With an unknown parent, the
    // entry is still stored but keeps its default pid and appears in no children list.
    if (auto *p = find(parent)) {
        entry.pid = p->pid;
        p->children.append(element);
    }
    m_entries[element.path] = std::move(entry);
    return element;
}

void FakeAccessibility::setWindow(const AccessibleElement &window, bool focused)
{
    // Windows are recorded on the root application the element belongs to. If no root is found,
    // nothing happens.
    auto root = rootOf(window);
    if (auto *app = find(root)) {
        if (!app->windows.contains(window))
            app->windows.append(window);
        // Passing false does not clear a focused window set earlier.
        if (focused)
            app->focusedWindow = window;
    }
}

FakeAccessibility::Node &FakeAccessibility::node(const AccessibleElement &element)
{
    // Uses at(), so an unknown element throws std::out_of_range rather than adding an entry.
    return m_entries.at(element.path).node;
}

void FakeAccessibility::remove(const AccessibleElement &element)
{
    auto *entry = find(element);
    if (!entry)
        return;
    // The list is copied because each recursive remove takes the child out of this entry's
    // children.
    const auto children = entry->children;
    for (const auto &child : children)
        remove(child);
    if (auto *parent = find(entry->parent))
        parent->children.removeAll(element);
    // Focus, application focus and window lists may still name the removed element; the focus
    // queries treat such a stale element as no focus.
    m_entries.erase(element.path);
}

void FakeAccessibility::setFocus(std::optional<AccessibleElement> element)
{
    // Clears the focused state on the old element so only one node carries it.
    if (m_focus)
        if (auto *old = find(*m_focus))
            old->node.states.set(AccessibleState::focused, false);
    m_focus = element;
    // Clearing focus with nullopt notifies no subscriber and leaves application focus as it was.
    if (element) {
        if (auto *entry = find(*element))
            entry->node.states.set(AccessibleState::focused, true);
        if (auto *app = find(rootOf(*element)))
            app->focus = element;
        // Every stream from focusChanges() receives the new element.
        for (const auto &subscriber : m_focusSubscribers)
            subscriber.push(*element);
    }
}

void FakeAccessibility::setApplicationFocus(const AccessibleElement &application, std::optional<AccessibleElement> element)
{
    // Changes only what the application reports; node states, system focus and subscribers stay as
    // they are.
    if (auto *app = find(application))
        app->focus = element;
}

void FakeAccessibility::setToolkit(const AccessibleElement &application, AccessibleToolkit toolkit)
{
    if (auto *app = find(application))
        app->toolkit = std::move(toolkit);
}

void FakeAccessibility::failCall(Call call, AccessibilityError error, const AccessibleElement &element)
{
    // An empty element path makes the failure apply to every element for that call.
    m_failures[{int(call), element.path}] = error;
}

int FakeAccessibility::callCount(Call call) const
{
    auto it = m_calls.find(int(call));
    return it == m_calls.end() ? 0 : it->second;
}

// The order of steps decides which fault wins: count, trust, latency, cost, then scripted
// failures. Calls are counted even when they fail.
std::optional<AccessibilityError> FakeAccessibility::check(Call call, const AccessibleElement &element, Duration timeout)
{
    ++m_calls[int(call)];
    if (!m_trusted)
        return AccessibilityError::notEnabled;
    // Latency only makes a call time out; it spends no clock time.
    if (auto latency = m_latencies.find(int(call)); latency != m_latencies.end() && latency->second > timeout)
        return AccessibilityError::timedOut;
    // The search answers for itself below, element by element.
    if (m_callCost > Duration::zero() && call != Call::focusedDescendant) {
        // Example: with a cost of 30ms and a timeout of 20ms, the call spends 20ms and times out.
        // With a 50ms timeout it spends 30ms and goes on.
        if (m_callCost > timeout) {
            m_spend(timeout);
            return AccessibilityError::timedOut;
        }
        m_spend(m_callCost);
    }
    // A failure scripted for this element wins over one scripted for every element.
    auto it = m_failures.find({int(call), element.path});
    if (it != m_failures.end())
        return it->second;
    it = m_failures.find({int(call), QString()});
    if (it != m_failures.end())
        return it->second;
    return std::nullopt;
}

FakeAccessibility::Entry *FakeAccessibility::find(const AccessibleElement &element)
{
    if (element.service != kService)
        return nullptr;
    auto it = m_entries.find(element.path);
    return it == m_entries.end() ? nullptr : &it->second;
}

// Walks parent links up to the entry with no parent. An unknown path gives a null element, and the
// guard ends a parent cycle the same way.
AccessibleElement FakeAccessibility::rootOf(const AccessibleElement &element) const
{
    AccessibleElement current = element;
    for (int guard = 0; guard < 10000; ++guard) {
        auto it = m_entries.find(current.path);
        if (it == m_entries.end())
            return {};
        if (it->second.parent.isNull())
            return current;
        current = it->second.parent;
    }
    return {};
}

// Skips check(): trust, latency and cost do not apply, and only a failure scripted for every
// element is seen. m_enabled is set even when the call fails.
QCoro::Task<AxResult<Unit>> FakeAccessibility::enableAccessibility(std::optional<qint32> pid, Duration)
{
    ++m_calls[int(Call::enableAccessibility)];
    m_enabled = true;
    auto it = m_failures.find({int(Call::enableAccessibility), QString()});
    if (it != m_failures.end())
        co_return it->second;
    co_return m_enableHandler(pid);
}

QCoro::Task<AxResult<AccessibleElement>> FakeAccessibility::applicationElement(qint32 pid, Duration timeout)
{
    if (auto error = check(Call::applicationElement, {}, timeout))
        co_return *error;
    // Returns the first root entry with this pid that the iteration meets; child entries share the
    // pid but have a parent.
    for (const auto &[path, entry] : m_entries) {
        if (entry.pid == pid && entry.parent.isNull())
            co_return AccessibleElement{kService, path};
    }
    co_return AccessibilityError::invalidElement;
}

QCoro::Task<AxResult<AccessibleToolkit>> FakeAccessibility::toolkit(const AccessibleElement &application, Duration timeout)
{
    if (auto error = check(Call::toolkit, application, timeout))
        co_return *error;
    auto *entry = find(application);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    if (!entry->toolkit)
        co_return AccessibilityError::notSupported;
    co_return copyOf(*entry->toolkit);
}

QCoro::Task<AxResult<qint32>> FakeAccessibility::processId(const AccessibleElement &element, Duration timeout)
{
    if (auto error = check(Call::processId, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    co_return entry->pid;
}

QCoro::Task<AxResult<std::optional<AccessibleElement>>> FakeAccessibility::focusedElement(Duration timeout)
{
    if (auto error = check(Call::systemFocusedElement, {}, timeout))
        co_return *error;
    // A focused element that was removed reads as no focus, not as an error.
    if (m_focus && !find(*m_focus))
        co_return std::optional<AccessibleElement>();
    co_return copyOf(m_focus);
}

QCoro::Task<AxResult<std::optional<AccessibleElement>>> FakeAccessibility::focusedElement(const AccessibleElement &application, Duration timeout)
{
    if (auto error = check(Call::applicationFocusedElement, application, timeout))
        co_return *error;
    auto *app = find(application);
    if (!app)
        co_return AccessibilityError::invalidElement;
    // Same stale-focus rule as the system-wide query, but per application.
    if (app->focus && !find(*app->focus))
        co_return std::optional<AccessibleElement>();
    co_return copyOf(app->focus);
}

QCoro::Task<AxResult<std::optional<AccessibleElement>>> FakeAccessibility::focusedWindow(const AccessibleElement &application, Duration timeout)
{
    if (auto error = check(Call::focusedWindow, application, timeout))
        co_return *error;
    auto *app = find(application);
    if (!app)
        co_return AccessibilityError::invalidElement;
    // Unlike the focus queries, a removed focused window is returned as is.
    co_return copyOf(app->focusedWindow);
}

QCoro::Task<AxResult<QList<AccessibleElement>>> FakeAccessibility::windows(const AccessibleElement &application, Duration timeout)
{
    if (auto error = check(Call::windows, application, timeout))
        co_return *error;
    auto *app = find(application);
    if (!app)
        co_return AccessibilityError::invalidElement;
    co_return copyOf(app->windows);
}

QCoro::Task<AxResult<AccessibleRole>> FakeAccessibility::role(const AccessibleElement &element, Duration timeout)
{
    if (auto error = check(Call::role, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    co_return entry->node.role;
}

QCoro::Task<AxResult<QString>> FakeAccessibility::roleName(const AccessibleElement &element, Duration timeout)
{
    if (auto error = check(Call::roleName, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    co_return copyOf(entry->node.roleName);
}

QCoro::Task<AxResult<AccessibleStates>> FakeAccessibility::states(const AccessibleElement &element, Duration timeout)
{
    if (auto error = check(Call::states, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    co_return copyOf(entry->node.states);
}

QCoro::Task<AxResult<std::optional<AccessibleElement>>> FakeAccessibility::parent(const AccessibleElement &element, Duration timeout)
{
    if (auto error = check(Call::parent, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    // A root has no parent, so it gives an empty optional rather than an error.
    if (entry->parent.isNull())
        co_return std::optional<AccessibleElement>();
    co_return std::optional<AccessibleElement>(entry->parent);
}

QCoro::Task<AxResult<QList<AccessibleElement>>> FakeAccessibility::children(const AccessibleElement &element, Duration timeout)
{
    if (auto error = check(Call::children, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    co_return copyOf(entry->children);
}

QCoro::Task<AxResult<QRect>> FakeAccessibility::frame(const AccessibleElement &element, Duration timeout)
{
    if (auto error = check(Call::frame, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    if (!entry->node.frame)
        co_return AccessibilityError::notSupported;
    co_return copyOf(*entry->node.frame);
}

QCoro::Task<AxResult<QString>> FakeAccessibility::selectedText(const AccessibleElement &element, Duration timeout)
{
    if (auto error = check(Call::selectedText, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    const auto &node = entry->node;
    // An explicit selectedText wins. Otherwise the text is needed, and no selection means an empty
    // string. Example: "hello world" with a selection starting at 6 with length 5 gives "world".
    if (node.selectedText)
        co_return *node.selectedText;
    if (!node.text)
        co_return AccessibilityError::notSupported;
    if (!node.selection)
        co_return QString();
    co_return node.text->mid(node.selection->start, node.selection->length());
}

QCoro::Task<AxResult<TextRange>> FakeAccessibility::selectedTextRange(const AccessibleElement &element, Duration timeout)
{
    if (auto error = check(Call::selectedTextRange, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    if (!entry->node.selection)
        co_return AccessibilityError::notSupported;
    co_return copyOf(*entry->node.selection);
}

// The range is ignored; every range gives the same rangeBounds.
QCoro::Task<AxResult<QRect>> FakeAccessibility::boundsForRange(const AccessibleElement &element, TextRange, Duration timeout)
{
    if (auto error = check(Call::boundsForRange, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    if (!entry->node.rangeBounds)
        co_return AccessibilityError::notSupported;
    co_return copyOf(*entry->node.rangeBounds);
}

QCoro::Task<AxResult<bool>> FakeAccessibility::isValueSettable(const AccessibleElement &element, Duration timeout)
{
    if (auto error = check(Call::isValueSettable, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    co_return entry->node.settable;
}

QCoro::Task<AxResult<bool>> FakeAccessibility::offersEditableText(const AccessibleElement &element, Duration timeout)
{
    if (auto error = check(Call::offersEditableText, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    // Settable or editable text counts only if the node is not read-only.
    co_return (entry->node.settable || entry->node.editableText) && !entry->node.states.has(AccessibleState::readOnly);
}

QCoro::Task<AxResult<QString>> FakeAccessibility::text(const AccessibleElement &element, Duration timeout)
{
    if (auto error = check(Call::text, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    if (!entry->node.text)
        co_return AccessibilityError::notSupported;
    co_return copyOf(*entry->node.text);
}

QCoro::Task<AxResult<QString>> FakeAccessibility::shownText(const AccessibleElement &element, Duration timeout)
{
    if (auto error = check(Call::shownText, element, timeout))
        co_return *error;
    auto *entry = find(element);
    if (!entry)
        co_return AccessibilityError::invalidElement;
    if (!entry->node.text)
        co_return AccessibilityError::notSupported;
    // Uses shownText when set, else the text, and keeps only the first line: "a\nb" gives "a".
    const QString shown = entry->node.shownText.value_or(*entry->node.text);
    co_return copyOf(shown.section(QLatin1Char('\n'), 0, 0));
}

// Breadth-first search from root, with root itself checked first. It returns the first node with
// the focused state. Visits stop at maxVisited, so zero or less finds nothing. Entries that are
// gone are skipped but still count as visited.
QCoro::Task<AxResult<std::optional<AccessibleElement>>> FakeAccessibility::focusedDescendant(const AccessibleElement &root, int maxVisited,
                                                                                            Duration timeout)
{
    if (auto error = check(Call::focusedDescendant, root, timeout))
        co_return *error;
    if (!find(root))
        co_return AccessibilityError::invalidElement;
    std::deque<AccessibleElement> queue{root};
    int visited = 0;
    Duration spent = Duration::zero();
    while (!queue.empty() && visited < maxVisited) {
        // A real search asks each element for its states and its children.
        if (m_callCost > Duration::zero()) {
            // Each element costs two calls. Example: with a cost of 10ms and a timeout of 50ms,
            // two elements spend 40ms. The third would reach 60ms, so the search spends the last
            // 10ms and times out.
            if (spent + 2 * m_callCost > timeout) {
                m_spend(timeout - spent);
                co_return AccessibilityError::timedOut;
            }
            spent += 2 * m_callCost;
            m_spend(2 * m_callCost);
        }
        auto element = queue.front();
        queue.pop_front();
        ++visited;
        auto *entry = find(element);
        if (!entry)
            continue;
        if (entry->node.states.has(AccessibleState::focused))
            co_return std::optional<AccessibleElement>(element);
        for (const auto &child : entry->children)
            queue.push_back(child);
    }
    co_return std::optional<AccessibleElement>();
}

AsyncStream<AccessibleElement> FakeAccessibility::focusChanges()
{
    // Each call adds one subscriber, which setFocus feeds from then on; nothing here removes a
    // subscriber.
    auto [stream, continuation] = AsyncStream<AccessibleElement>::create();
    m_focusSubscribers.push_back(continuation);
    return std::move(stream);
}

} // namespace solvane
