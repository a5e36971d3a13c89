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

    explicit FocusClassifier(std::shared_ptr<Accessibility> ax);

    // The verdict on the desktop's focused element, for the frontmost
    // application `frontmostPid` of class `target`. Every step stops once
    // `deadline` has passed; what is known by then decides.
    QCoro::Task<Verdict> classifyFocusedElement(TargetAppClass target, std::optional<qint32> frontmostPid,
                                                Deadline deadline = {});

    // The verdict on one element of known (or unreadable) role.
    QCoro::Task<FocusAssessment> classify(AccessibleElement element, std::optional<AccessibleRole> role, TargetAppClass target,
                                          Deadline deadline = {});

    // Breadth-first census below `element` (not counted itself): at most 24
    // elements, children of elements down to depth 3.
    QCoro::Task<RoleCensus> subtreeRoleCensus(AccessibleElement element, Deadline deadline = {});

    // "settable=… range=… subtree=…" for the log.
    QCoro::Task<QString> describeOpaqueGroup(AccessibleElement element, Deadline deadline = {});

    // The verdict and its log detail when nothing is focused.
    QCoro::Task<std::pair<FocusAssessment, QString>> noElementVerdict(std::optional<qint32> pid, Deadline deadline = {});

    static QString censusText(const RoleCensus &census);

private:
    QCoro::Task<FocusAssessment> genericTest(AccessibleElement element, Deadline deadline);

    std::shared_ptr<Accessibility> m_ax;
    Log m_log;
};

} // namespace solvane
