/*
 * Finds the element of an application where the user is typing, and turns it into a screen anchor,
 * the window's rectangle and whether text is selected, all through the accessibility bus. Every
 * step shares one Deadline, bounds each call with callBound(deadline) and checks deadline.passed()
 * between calls. A slow application therefore yields no answer rather than a late one. probe runs
 * openApplication, then focusedElement, which falls back to pageFocusedField and firstWebArea for
 * web pages, then asks role, states, ancestry, window, frame, caret and selection, starting
 * independent questions before awaiting any. probeTextBlock takes over for a block of a larger
 * text.
 */
#include "TextBridge/FocusedField.h"

#include "TextBridge/FocusRoles.h"
#include "TextBridge/FocusedFieldGeometry.h"

#include <QQueue>
#include <deque>
#include <vector>

namespace solvane {

// Any failed lookup, whatever its error, gives no element, and so does a deadline already passed.
// The bound here adds applicationTimeout, unlike the plain callBound of most calls in this file.
QCoro::Task<std::optional<AccessibleElement>> FocusedField::openApplication(std::shared_ptr<Accessibility> ax, qint32 pid,
                                                                            Deadline deadline)
{
    if (deadline.passed())
        co_return std::nullopt;
    auto app = co_await ax->applicationElement(pid, callBound(deadline, applicationTimeout));
    if (!app.ok())
        co_return std::nullopt;
    co_return app.value();
}

QCoro::Task<std::optional<AccessibleElement>> FocusedField::focusOfFrontmost(std::shared_ptr<Accessibility> ax,
                                                                             std::optional<qint32> pid, Deadline deadline)
{
    // An error and an empty answer from findFocusOfFrontmost both become nullopt, so a caller
    // cannot tell a timeout from nothing being focused.
    auto found = co_await findFocusOfFrontmost(std::move(ax), pid, deadline);
    co_return found.ok() ? found.value() : std::nullopt;
}

QCoro::Task<AxResult<std::optional<AccessibleElement>>> FocusedField::findFocusOfFrontmost(std::shared_ptr<Accessibility> ax,
                                                                                          std::optional<qint32> pid,
                                                                                          Deadline deadline)
{
    using R = AxResult<std::optional<AccessibleElement>>;
    if (deadline.passed())
        co_return R(AccessibilityError::timedOut);
    // The desktop-wide focus is tried first. It is returned as it is when it names nothing, or
    // when no pid narrows it.
    auto desktop = co_await ax->focusedElement(callBound(deadline));
    if (desktop.ok()) {
        if (!desktop.value() || !pid)
            co_return desktop;
        const AccessibleElement element = *desktop.value();
        if (deadline.passed())
            co_return R(AccessibilityError::timedOut);
        auto owner = co_await ax->processId(element, callBound(deadline));
        // The focus is kept when its process matches pid or cannot be read. Only a readable owner
        // that differs moves on to asking the application itself; for example, owner 4100 against
        // pid 3200.
        if (!owner.ok() || owner.value() == *pid)
            co_return R(std::optional<AccessibleElement>(element));
    }
    // Without a pid, a failed desktop query is passed up with its error. With a pid, such a
    // failure falls through to the per-application query below.
    if (!pid && !desktop.ok())
        co_return desktop;
    if (!pid)
        co_return R(std::optional<AccessibleElement>());
    if (deadline.passed())
        co_return R(AccessibilityError::timedOut);
    const qint32 processId = *pid;
    auto app = co_await ax->applicationElement(processId, callBound(deadline));
    // When the lookup failed because the deadline ran out during the call, timedOut is reported
    // instead of the call's own error.
    if (!app.ok())
        co_return R(deadline.passed() ? AccessibilityError::timedOut : app.error());
    if (deadline.passed())
        co_return R(AccessibilityError::timedOut);
    const AccessibleElement application = app.value();
    // The application's own answer, error included, is the result; no owner check follows it.
    co_return co_await ax->focusedElement(application, callBound(deadline));
}

QCoro::Task<std::optional<AccessibleElement>> FocusedField::focusedElement(std::shared_ptr<Accessibility> ax,
                                                                           AccessibleElement application, Deadline deadline)
{
    if (deadline.passed())
        co_return std::nullopt;
    // Without a focus event to go by, the answer is a search of the active
    // window, which needs more than one call's bound: what is left of the
    // probe bounds it.
    auto focus = co_await ax->focusedElement(application, callBound(deadline));
    std::optional<AccessibleElement> element;
    if (focus.ok())
        element = focus.value();
    if (element) {
        if (deadline.passed())
            co_return element;
        auto role = co_await ax->role(*element, callBound(deadline));
        // Only a role read and confirmed as a web document leads to the page search; an unreadable
        // role keeps the plain focus.
        if (!role.ok() || !FocusRoles::isWebArea(role.value()))
            co_return element;
    }
    // Reached for a web document, or when no focus was found or the query failed. In that last
    // case the page search starts from the focused window's first web area.
    auto field = co_await pageFocusedField(ax, application, element, deadline);
    if (field)
        co_return field;
    // If the page holds no focused field, the plain focus is still the answer, possibly none.
    co_return element;
}

QCoro::Task<std::optional<AccessibleElement>> FocusedField::pageFocusedField(std::shared_ptr<Accessibility> ax,
                                                                             AccessibleElement application,
                                                                             std::optional<AccessibleElement> page,
                                                                             Deadline deadline)
{
    if (deadline.passed())
        co_return std::nullopt;
    // With no page given, the focused window is searched breadth-first for a web document. No
    // window, a failed query or no web area ends the search with no field.
    if (!page) {
        auto window = co_await ax->focusedWindow(application, callBound(deadline, applicationTimeout));
        if (!window.ok() || !window.value())
            co_return std::nullopt;
        const AccessibleElement windowElement = *window.value();
        page = co_await firstWebArea(ax, windowElement, deadline);
        if (!page || deadline.passed())
            co_return std::nullopt;
    }
    // The bus has no marker of where a page's selection lies; the element
    // holding the keyboard focus inside the page stands in for it. The search
    // is one call, bounded as a whole by what is left of the deadline.
    auto focused = co_await ax->focusedDescendant(*page, pageSearchBudget, callBound(deadline, searchTimeout));
    if (!focused.ok() || !focused.value())
        co_return std::nullopt;
    AccessibleElement current = *focused.value();
    // Walks from the focused descendant up through at most pageFieldAncestry elements, the
    // descendant itself counting as the first.
    for (int examined = 0; examined < pageFieldAncestry; ++examined) {
        if (deadline.passed())
            co_return std::nullopt;
        auto role = co_await ax->role(current, callBound(deadline));
        auto states = co_await ax->states(current, callBound(deadline));
        // Unreadable states count as a default set, so an element can qualify by a text role
        // alone, and then, lacking the focused state, yields no field.
        const AccessibleStates stateSet = states.ok() ? states.value() : AccessibleStates();
        // A password field fails this test, so the walk moves on to its parent. The first element
        // that passes decides: it is the answer only when it holds the focused state, otherwise
        // the search ends without looking further up.
        if (role.ok() && !FocusRoles::isSecureRole(role.value())
            && (FocusRoles::isTextRole(role.value()) || FocusRoles::statesSayEditable(stateSet))) {
            if (stateSet.has(AccessibleState::focused))
                co_return current;
            co_return std::nullopt;
        }
        auto parent = co_await ax->parent(current, callBound(deadline));
        // Reaching the top of the tree, or a failed parent query, ends the walk with no field.
        if (!parent.ok() || !parent.value())
            co_return std::nullopt;
        current = *parent.value();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AccessibleElement>> FocusedField::firstWebArea(std::shared_ptr<Accessibility> ax, AccessibleElement root,
                                                                         Deadline deadline)
{
    QQueue<AccessibleElement> queue;
    queue.enqueue(root);
    int visited = 0;
    // Breadth-first from root, which is the first of at most pageSearchBudget elements examined.
    // The budget counts elements examined, not elements queued, so the queue may grow past it.
    while (!queue.isEmpty() && visited < pageSearchBudget && !deadline.passed()) {
        const AccessibleElement element = queue.dequeue();
        ++visited;
        auto role = co_await ax->role(element, callBound(deadline));
        if (role.ok() && FocusRoles::isWebArea(role.value()))
            co_return element;
        if (deadline.passed())
            break;
        // A failed children query only drops that subtree; the search goes on with what is already
        // queued.
        auto children = co_await ax->children(element, callBound(deadline));
        if (children.ok()) {
            for (const auto &child : children.value())
                queue.enqueue(child);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<QList<FocusedField::Ancestor>> FocusedField::ancestry(std::shared_ptr<Accessibility> ax, AccessibleElement element,
                                                                   Deadline deadline)
{
    // The walk up is one call after another; each ancestor's role is asked
    // as soon as the ancestor is known, all at once, and gathered at the end.
    // A deque: the questions refer to its elements, which must not move.
    std::deque<AccessibleElement> elements;
    std::vector<QCoro::Task<AxResult<AccessibleRole>>> roles;
    AccessibleElement current = element;
    // Stops after maxAncestorRoles ancestors, at the top of the tree, at a failed parent query or
    // at the deadline. The list runs from the nearest parent outward and never holds the element
    // itself.
    while (elements.size() < std::size_t(maxAncestorRoles) && !deadline.passed()) {
        auto parent = co_await ax->parent(current, callBound(deadline));
        if (!parent.ok() || !parent.value())
            break;
        current = *parent.value();
        elements.push_back(current);
        // Each role question starts here, while the walk goes on, and refers to the deque's back
        // element. push_back on a std::deque keeps references to earlier elements valid, which a
        // vector's reallocation would not.
        roles.push_back(ax->role(elements.back(), callBound(deadline)));
    }
    QList<Ancestor> ancestors;
    for (std::size_t index = 0; index < roles.size(); ++index) {
        // Roles are awaited in walk order, and one that failed becomes invalid, so elements and
        // roles stay paired index by index.
        auto role = co_await std::move(roles[index]);
        ancestors << Ancestor{elements[index], role.ok() ? role.value() : AccessibleRole::invalid};
    }
    co_return ancestors;
}

QCoro::Task<QList<AccessibleRole>> FocusedField::ancestorRoles(std::shared_ptr<Accessibility> ax, AccessibleElement element,
                                                               Deadline deadline)
{
    const QList<Ancestor> ancestors = co_await ancestry(std::move(ax), std::move(element), deadline);
    QList<AccessibleRole> roles;
    for (const Ancestor &ancestor : ancestors)
        roles << ancestor.role;
    co_return roles;
}

QCoro::Task<std::optional<QRect>> FocusedField::caretRect(std::shared_ptr<Accessibility> ax, AccessibleElement element,
                                                          Deadline deadline)
{
    if (deadline.passed())
        co_return std::nullopt;
    // The rectangle of the selected text range stands for the caret. A rectangle whose height is
    // zero or less is rejected, so only a drawn extent counts.
    auto range = co_await ax->selectedTextRange(element, callBound(deadline));
    if (!range.ok() || deadline.passed())
        co_return std::nullopt;
    const TextRange textRange = range.value();
    auto bounds = co_await ax->boundsForRange(element, textRange, callBound(deadline));
    if (!bounds.ok() || bounds.value().height() <= 0)
        co_return std::nullopt;
    co_return bounds.value();
}

QCoro::Task<std::optional<bool>> FocusedField::selectionState(std::shared_ptr<Accessibility> ax, AccessibleElement element,
                                                              Deadline deadline)
{
    if (deadline.passed())
        co_return std::nullopt;
    auto range = co_await ax->selectedTextRange(element, callBound(deadline));
    if (range.ok() && range.value().length() > 0)
        co_return true;
    if (deadline.passed())
        co_return std::nullopt;
    // A range that was read but is empty means no selection only for a role that was read and
    // tells its selection. Any other role, or one that cannot be read, gives unknown.
    if (range.ok()) {
        // "None" only from an element that tells its selection.
        auto role = co_await ax->role(element, callBound(deadline));
        if (role.ok() && FocusRoles::tellsItsSelection(role.value()))
            co_return false;
        co_return std::nullopt;
    }
    // The selected text is asked only when the range could not be read at all. Non-empty text is a
    // yes; empty or failed text stays unknown, never a no.
    auto text = co_await ax->selectedText(element, callBound(deadline));
    if (text.ok() && !text.value().isEmpty())
        co_return true;
    co_return std::nullopt;
}

ScreenAnchor FocusedField::displayAnchor(qreal height, qreal gap) const
{
    // The anchor stays at its top-left when there is no window, or when the window's top leaves
    // room above the anchor for height plus gap.
    if (!window || anchor.top() - gap - height >= window->top())
        return ScreenAnchor(QPointF(anchor.topLeft()), anchor.height());
    // What is left of the anchor below the moved point.
    const qreal top = anchor.top() + gap + height + gap;
    return ScreenAnchor(QPointF(anchor.left(), top), anchor.top() + anchor.height() - top);
}

QCoro::Task<std::optional<FocusedField>> FocusedField::probe(std::shared_ptr<Accessibility> ax, std::shared_ptr<Clock> clock,
                                                             qint32 pid)
{
    // One Deadline made from probeDeadline bounds the whole probe, across all its steps.
    co_return co_await probe(std::move(ax), pid, Deadline(std::move(clock), probeDeadline));
}

QCoro::Task<std::optional<FocusedField>> FocusedField::probe(std::shared_ptr<Accessibility> ax, qint32 pid,
                                                             Deadline deadline)
{
    auto app = co_await openApplication(ax, pid, deadline);
    if (!app)
        co_return std::nullopt;
    const AccessibleElement application = *app;
    auto focused = co_await focusedElement(ax, application, deadline);
    if (!focused || deadline.passed())
        co_return std::nullopt;
    const AccessibleElement element = *focused;

    // Questions that do not depend on each other are asked together: on a
    // busy machine each answer waits for the application's next turn on a
    // processor, and a probe made of one question after another runs out.
    auto roleAsked = ax->role(element, callBound(deadline));
    auto statesAsked = ax->states(element, callBound(deadline));
    auto role = co_await std::move(roleAsked);
    auto states = co_await std::move(statesAsked);
    // An unreadable role becomes invalid and unreadable states a default set. isWritingSurface
    // then decides on what was read, and anything it rejects ends the probe.
    const AccessibleRole elementRole = role.ok() ? role.value() : AccessibleRole::invalid;
    const AccessibleStates elementStates = states.ok() ? states.value() : AccessibleStates();
    if (!FocusedFieldGeometry::isWritingSurface(elementRole, elementStates))
        co_return std::nullopt;
    // The field's own place, caret and selection do not wait for its
    // window; only a block of a larger text needs its ancestors first.
    const bool textBlock = FocusedFieldGeometry::isTextBlock(elementRole);
    auto ancestryAsked = ancestry(ax, element, deadline);
    auto windowAsked = ax->focusedWindow(application, callBound(deadline, applicationTimeout));
    std::optional<QCoro::Task<AxResult<QRect>>> frameAsked;
    std::optional<QCoro::Task<std::optional<QRect>>> caretAsked;
    std::optional<QCoro::Task<std::optional<bool>>> selectionAsked;
    // For a text block, frame, caret and selection are not started here; probeTextBlock asks for
    // them once the enclosing text is known.
    if (!textBlock) {
        frameAsked.emplace(ax->frame(element, callBound(deadline)));
        caretAsked.emplace(caretRect(ax, element, deadline));
        selectionAsked.emplace(selectionState(ax, element, deadline));
    }
    const QList<Ancestor> ancestors = co_await std::move(ancestryAsked);
    auto window = co_await std::move(windowAsked);
    std::optional<AxResult<QRect>> windowFrame;
    // The window's frame can only be asked once the window is known, so this is the one step that
    // waits. No window leaves windowFrame empty, which ends the probe below.
    if (window.ok() && window.value() && !deadline.passed())
        windowFrame = co_await ax->frame(*window.value(), callBound(deadline));
    std::optional<AxResult<QRect>> frame;
    std::optional<QRect> caret;
    std::optional<bool> selection;
    if (!textBlock) {
        frame = co_await std::move(*frameAsked);
        caret = co_await std::move(*caretAsked);
        selection = co_await std::move(*selectionAsked);
    }
    QList<AccessibleRole> ancestorRoleList;
    for (const Ancestor &ancestor : ancestors)
        ancestorRoleList << ancestor.role;
    // These checks come only after every answer is in. A field inside a toolbar, or a deadline
    // passed while waiting, gives no answer even with a good frame.
    if (FocusedFieldGeometry::isInToolbar(ancestorRoleList) || deadline.passed())
        co_return std::nullopt;
    if (!windowFrame || !windowFrame->ok())
        co_return std::nullopt;
    const QRect windowRect = windowFrame->value();

    if (textBlock) {
        const auto enclosing = FocusedFieldGeometry::enclosingText(ancestorRoleList);
        // enclosingText gives an index into ancestorRoleList, which was built from ancestors in
        // the same order, so the same index picks the text's element. No match leaves the block
        // without a text.
        const std::optional<AccessibleElement> text = enclosing ? std::optional(ancestors[*enclosing].element) : std::nullopt;
        co_return co_await probeTextBlock(ax, element, text, windowRect, deadline);
    }

    // A field not laid out yet (a page still loading) answers with a
    // negative size: where it will be is not known, and the caret's place
    // would stand in for it only until the next look. Better no answer than
    // one that moves.
    if (frame->ok() && (frame->value().width() < 0 || frame->value().height() < 0))
        co_return std::nullopt;
    // A frame that could not be read is passed on as none rather than ending the probe.
    // FocusedFieldGeometry::anchor then works from the caret and window, and no anchor means no
    // answer.
    const std::optional<QRect> elementFrame = frame->ok() ? std::optional<QRect>(frame->value()) : std::nullopt;
    const auto anchor = FocusedFieldGeometry::anchor(elementFrame, caret, windowRect);
    if (!anchor)
        co_return std::nullopt;
    // selection may still be unknown here; the field is returned all the same.
    co_return FocusedField{*anchor, windowRect, selection, FocusedFieldGeometry::fieldFrame(elementFrame, windowRect),
                           FocusedFieldGeometry::visibleFrame(elementFrame, windowRect)};
}

QCoro::Task<std::optional<FocusedField>> FocusedField::probeTextBlock(std::shared_ptr<Accessibility> ax, AccessibleElement block,
                                                                      std::optional<AccessibleElement> text, QRect window,
                                                                      Deadline deadline)
{
    // The block's frame spans the page: the caret is the anchor, and the
    // text the block belongs to is the field.
    AccessibleElement holder = block;
    // holder starts as the block. It is the element whose selection is read at the end.
    auto caret = co_await caretRect(ax, block, deadline);
    if (!caret && text && !deadline.passed()) {
        // Focus events may still name the block the caret has just left,
        // which then holds no caret: the text's focused block does.
        auto focused = co_await ax->focusedDescendant(*text, pageSearchBudget, callBound(deadline, searchTimeout));
        // A focused descendant is tried only when it differs from the block, since the block has
        // already shown no caret.
        if (focused.ok() && focused.value() && *focused.value() != block && !deadline.passed()) {
            holder = *focused.value();
            caret = co_await caretRect(ax, holder, deadline);
        }
    }
    // No frame is passed, so the anchor comes from the caret alone; without a caret there is no
    // answer.
    const auto anchor = FocusedFieldGeometry::anchor(std::nullopt, caret, window);
    if (!anchor || deadline.passed())
        co_return std::nullopt;
    std::optional<QRect> textFrame;
    // textFrame stays none when there is no text or its frame cannot be read.
    if (text) {
        auto frame = co_await ax->frame(*text, callBound(deadline));
        if (frame.ok())
            textFrame = frame.value();
    }
    // The selection is read from holder, the element that gave the caret, which may differ from
    // the block that focus named.
    const auto selection = co_await selectionState(ax, holder, deadline);
    co_return FocusedField{*anchor, window, selection, FocusedFieldGeometry::fieldFrame(textFrame, window),
                           FocusedFieldGeometry::visibleFrame(textFrame, window)};
}

QCoro::Task<std::optional<bool>> FocusedField::hasSelectionIn(std::shared_ptr<Accessibility> ax, std::shared_ptr<Clock> clock,
                                                              qint32 pid)
{
    // One deadline spans opening the application, finding the focus and reading the selection. No
    // writing-surface check is made, so any focused element's selection counts.
    const Deadline deadline(std::move(clock), probeDeadline);
    auto app = co_await openApplication(ax, pid, deadline);
    if (!app)
        co_return std::nullopt;
    const AccessibleElement application = *app;
    auto focused = co_await focusedElement(ax, application, deadline);
    if (!focused)
        co_return std::nullopt;
    const AccessibleElement element = *focused;
    co_return co_await selectionState(ax, element, deadline);
}

QCoro::Task<std::optional<QRect>> FocusedField::focusedWindowFrame(std::shared_ptr<Accessibility> ax, std::shared_ptr<Clock> clock,
                                                                   qint32 pid)
{
    const Deadline deadline(std::move(clock), probeDeadline);
    auto app = co_await openApplication(ax, pid, deadline);
    if (!app)
        co_return std::nullopt;
    const AccessibleElement application = *app;
    // Only the window's frame is wanted, so no focused element is looked for.
    auto window = co_await ax->focusedWindow(application, callBound(deadline, applicationTimeout));
    if (!window.ok() || !window.value() || deadline.passed())
        co_return std::nullopt;
    const AccessibleElement windowElement = *window.value();
    auto frame = co_await ax->frame(windowElement, callBound(deadline));
    if (!frame.ok())
        co_return std::nullopt;
    co_return frame.value();
}

QCoro::Task<void> FocusedField::enableAccessibility(std::shared_ptr<Accessibility> ax, std::shared_ptr<Clock> clock, qint32 pid,
                                                    CancellationToken token)
{
    const Duration timeout = applicationTimeout;
    // Up to enableAttempts tries, each bounded by applicationTimeout on its own. There is no
    // overall deadline, only the token.
    for (int attempt = 0; attempt < enableAttempts; ++attempt) {
        const std::optional<qint32> target = pid;
        auto answer = co_await ax->enableAccessibility(target, timeout);
        // Only "not answering yet" is worth waiting for; any other outcome,
        // success or failure, is the application's answer.
        if (answer.ok() || answer.error() != AccessibilityError::timedOut)
            co_return;
        if (token.isCancelled())
            co_return;
        // The wait takes the token, so a cancellation can end it early. The token is checked again
        // only after the next attempt has timed out.
        co_await clock->sleep(enableRetryWait, token);
    }
}

} // namespace solvane
