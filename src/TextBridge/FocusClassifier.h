#pragma once

#include "Foundation/Deadline.h"
#include "Foundation/Log.h"
#include "Platform/Accessibility/Accessibility.h"
#include "TextBridge/FocusAssessment.h"
#include "TextBridge/TargetAppClass.h"

#include <QMap>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// Judges whether the focused element of the frontmost application takes
// text, and writes one decision-trace line per verdict to the "textbridge" log.
class FocusClassifier
{
public:
    struct Verdict
    {
        FocusAssessment assessment = FocusAssessment::unknown;
        // The role of the element judged; none without an element or when unreadable.
        std::optional<AccessibleRole> role;
        bool operator==(const Verdict &) const = default;
    };

    // Role name → number of elements below a group; "?" counts unreadable roles.
    using RoleCensus = QMap<QString, int>;

    static constexpr int censusLimit = 24;
    static constexpr int censusMaxDepth = 3;
    // Ancestors of a generic element looked at for a list it sits in.
    static constexpr int listAncestry = 3;

    explicit FocusClassifier(std::shared_ptr<Accessibility> ax);

    // The verdict on the desktop's focused element, for the frontmost
    // application `frontmostPid` of class `target`. Every step stops once
    // `deadline` has passed; what is known by then decides.
    QCoro::Task<Verdict> classifyFocusedElement(TargetAppClass target, std::optional<qint32> frontmostPid,
                                                Deadline deadline = {});

    // The verdict on one element of known (or unreadable) role, of the
    // application `application` when known.
    //
    // A role that takes no text (an item, a cell, a button) is taken at its
    // word, unless the element offers its text for editing with a caret in
    // it (an item or cell edited in place): in a native application that
    // makes it an editor, whatever its role and states show.
    //
    // An element of no particular kind (a panel, a filler) is judged by what
    // is around it. One sitting in a list (a row's content: GTK 4 shows a
    // list view's rows so) takes no text, unless a text field is below it.
    // Nor does one in GTK 4 (nor one of no role there) that offers neither
    // text nor a value to set and holds no field: GTK 4 gives every widget
    // that takes text a text role (its tree view, a generic element, shows
    // no rows at all); what has not answered by the deadline counts as
    // neither. Controls below one (buttons,
    // images) tell that it takes none; elements of no kind and a scrolling
    // view's parts tell nothing (an editor Qt shows as a filler over its
    // viewport): there only what the element offers itself decides, and
    // what offers nothing stays unknown.
    QCoro::Task<FocusAssessment> classify(AccessibleElement element, std::optional<AccessibleRole> role, TargetAppClass target,
                                          Deadline deadline = {}, std::optional<AccessibleElement> application = std::nullopt);

    // Breadth-first census below `element` (not counted itself): at most 24
    // elements, children of elements down to depth 3.
    QCoro::Task<RoleCensus> subtreeRoleCensus(AccessibleElement element, Deadline deadline = {});

    // "settable=… range=… subtree=…" for the log.
    QCoro::Task<QString> describeOpaqueGroup(AccessibleElement element, Deadline deadline = {});

    // The verdict and its log detail when nothing is focused.
    QCoro::Task<std::pair<FocusAssessment, QString>> noElementVerdict(std::optional<qint32> pid, Deadline deadline = {});

    static QString censusText(const RoleCensus &census);

private:
    // What an element says of taking text when its role does not tell.
    enum class Generic { editable, noText, unanswered };
    QCoro::Task<Generic> genericTest(AccessibleElement element, Deadline deadline);
    // Whether the element offers its text for editing, with a caret in it.
    QCoro::Task<bool> editsInPlace(AccessibleElement element, Deadline deadline);
    // Whether a list, or a row of one, is among the element's nearest ancestors.
    QCoro::Task<bool> sitsInList(AccessibleElement element, Deadline deadline);
    // Whether the application is built with GTK 4 or later.
    QCoro::Task<bool> isGtk4(std::optional<AccessibleElement> application, Deadline deadline);

    std::shared_ptr<Accessibility> m_ax;
    Log m_log;
};

} // namespace solvane
