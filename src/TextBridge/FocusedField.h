#pragma once

#include "Foundation/Clock.h"
#include "Foundation/Deadline.h"
#include "Foundation/ScreenAnchor.h"
#include "Platform/Accessibility/Accessibility.h"

#include <QList>
#include <QPointF>
#include <QRect>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// The focused text field of an application: where floating displays go, its
// window, and whether it has a selection. Every probe is asynchronous and
// bounded by the accessibility timeouts, so an application that does not
// answer gives "none" quickly instead of stalling the caller.
struct FocusedField
{
    // The field's frame when usable, otherwise the caret's rectangle.
    QRect anchor;
    std::optional<QRect> window;
    // True with a non-empty selection, false with none, absent when it cannot tell.
    std::optional<bool> hasSelection;
    // The field's own frame inside its window, also when it is too tall to
    // be the anchor; none when it is the whole window or unknown.
    std::optional<QRect> frame;
    // What of the field shows in its window, also when that is all of the
    // window; none when unknown.
    std::optional<QRect> extent;

    bool operator==(const FocusedField &) const = default;

    // The point a panel `height` tall is shown above, `gap` away: the top
    // left of the anchor, unless the window has no room for it there (a
    // field at the top of its window, under a menu bar), when the point is
    // moved down so that the panel sits just inside the field's top edge.
    // The line under the point is what is left of the anchor below it.
    ScreenAnchor displayAnchor(qreal height, qreal gap) const;

    // Bound on the calls made on an application's root object.
    static constexpr Duration applicationTimeout = std::chrono::milliseconds(150);
    // Bound on each probe as a whole, however many calls it makes: an
    // application that answers slowly costs a probe at most this long.
    static constexpr Duration probeDeadline = std::chrono::milliseconds(400);
    // Bound on one search of a page for its focused element, as a whole.
    static constexpr Duration searchTimeout = std::chrono::seconds(1);
    // Elements visited at most when looking for the focused field of a page.
    static constexpr int pageSearchBudget = 300;
    // The focused element and ancestors examined for a text role.
    static constexpr int pageFieldAncestry = 6;
    static constexpr int maxAncestorRoles = 12;
    static constexpr int enableAttempts = 30;
    static constexpr Duration enableRetryWait = std::chrono::milliseconds(500);

    // The focused writable text field of the application, or none (never a
    // password field, nor a search field in a toolbar).
    static QCoro::Task<std::optional<FocusedField>> probe(std::shared_ptr<Accessibility> ax, std::shared_ptr<Clock> clock, qint32 pid);
    // The same within `deadline` as a whole.
    static QCoro::Task<std::optional<FocusedField>> probe(std::shared_ptr<Accessibility> ax, qint32 pid,
                                                          Deadline deadline);
    // The probe's answer for a focused block of a larger text (a paragraph
    // of a document): anchored at the caret, in `block` or in the block of
    // `text` that holds it; the field's frame is the frame of `text`.
    static QCoro::Task<std::optional<FocusedField>> probeTextBlock(std::shared_ptr<Accessibility> ax, AccessibleElement block,
                                                                   std::optional<AccessibleElement> text, QRect window,
                                                                   Deadline deadline);
    // The selection state of the application's focused element.
    static QCoro::Task<std::optional<bool>> hasSelectionIn(std::shared_ptr<Accessibility> ax, std::shared_ptr<Clock> clock, qint32 pid);
    // The frame of the application's focused window.
    static QCoro::Task<std::optional<QRect>> focusedWindowFrame(std::shared_ptr<Accessibility> ax, std::shared_ptr<Clock> clock, qint32 pid);
    // Switches accessibility on and waits (up to 30 tries, 0.5 s apart)
    // until the application answers.
    static QCoro::Task<void> enableAccessibility(std::shared_ptr<Accessibility> ax, std::shared_ptr<Clock> clock, qint32 pid,
                                                 CancellationToken token = {});

    // Building blocks, shared with the text bridge. Each gives up (answers
    // none) once `deadline` has passed, and no call it makes outlasts it.

    // The desktop's focused element, taken from the application `pid` itself
    // when the desktop's answer fails or belongs to another application (focus
    // is followed from events, which an application may not have sent yet).
    static QCoro::Task<std::optional<AccessibleElement>> focusOfFrontmost(std::shared_ptr<Accessibility> ax,
                                                                          std::optional<qint32> pid, Deadline deadline);
    // The same, telling an answer of no focus from none in time: the error
    // is `timedOut` where the bus or the application did not answer by
    // `deadline`.
    static QCoro::Task<AxResult<std::optional<AccessibleElement>>> findFocusOfFrontmost(std::shared_ptr<Accessibility> ax,
                                                                                       std::optional<qint32> pid,
                                                                                       Deadline deadline);

    // The application's root object, asked with the short timeout.
    static QCoro::Task<std::optional<AccessibleElement>> openApplication(std::shared_ptr<Accessibility> ax, qint32 pid,
                                                                         Deadline deadline);
    // The application's focused element; when that is a web page (or there is
    // none), the focused text field inside the page, if one is found.
    static QCoro::Task<std::optional<AccessibleElement>> focusedElement(std::shared_ptr<Accessibility> ax,
                                                                        AccessibleElement application, Deadline deadline);
    // The focused text field inside `page`, or inside the first page of the
    // application's focused window when there is no page.
    static QCoro::Task<std::optional<AccessibleElement>> pageFocusedField(std::shared_ptr<Accessibility> ax,
                                                                          AccessibleElement application,
                                                                          std::optional<AccessibleElement> page,
                                                                          Deadline deadline);
    // Breadth-first from `root` (included): the first web page, within 300 elements.
    static QCoro::Task<std::optional<AccessibleElement>> firstWebArea(std::shared_ptr<Accessibility> ax, AccessibleElement root,
                                                                      Deadline deadline);
    struct Ancestor
    {
        AccessibleElement element;
        AccessibleRole role = AccessibleRole::invalid;
    };
    // The ancestors with their roles, nearest first, at most 12.
    static QCoro::Task<QList<Ancestor>> ancestry(std::shared_ptr<Accessibility> ax, AccessibleElement element, Deadline deadline);
    // Roles of the ancestors, nearest first, at most 12.
    static QCoro::Task<QList<AccessibleRole>> ancestorRoles(std::shared_ptr<Accessibility> ax, AccessibleElement element,
                                                            Deadline deadline);
    static QCoro::Task<std::optional<QRect>> caretRect(std::shared_ptr<Accessibility> ax, AccessibleElement element,
                                                       Deadline deadline);
    static QCoro::Task<std::optional<bool>> selectionState(std::shared_ptr<Accessibility> ax, AccessibleElement element,
                                                           Deadline deadline);

    // The bound for one call: the default timeout, or what is left of `deadline`.
    static Duration callBound(const Deadline &deadline, Duration cap = Accessibility::defaultTimeout)
    {
        return deadline.bound(cap);
    }
};

} // namespace solvane
