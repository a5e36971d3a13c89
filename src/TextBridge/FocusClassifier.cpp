#include "TextBridge/FocusClassifier.h"

#include "TextBridge/FocusRoles.h"
#include "TextBridge/FocusedField.h"

#include <QQueue>
#include <algorithm>

namespace solvane {

namespace {
const QString kUnreadableRole = QStringLiteral("?");
}

FocusClassifier::FocusClassifier(std::shared_ptr<Accessibility> ax)
    : m_ax(std::move(ax))
    , m_log(QStringLiteral("textbridge"))
{
}

QCoro::Task<FocusClassifier::Verdict> FocusClassifier::classifyFocusedElement(TargetAppClass target,
                                                                            std::optional<qint32> frontmostPid,
                                                                            Deadline deadline)
{
    auto ax = m_ax;
    std::optional<AccessibleElement> element = co_await FocusedField::focusOfFrontmost(ax, frontmostPid, deadline);

    std::optional<AccessibleElement> subject = element;
    if (frontmostPid) {
        auto app = co_await FocusedField::openApplication(ax, *frontmostPid, deadline);
        bool isPage = !element;
        if (element) {
            auto role = co_await ax->role(*element, FocusedField::callBound(deadline));
            isPage = role.ok() && FocusRoles::isWebArea(role.value());
        }
        if (isPage && app) {
            const AccessibleElement application = *app;
            auto field = co_await FocusedField::pageFocusedField(ax, application, element, deadline);
            if (field)
                subject = field;
        }
    }

    if (!subject) {
        const auto [assessment, detail] = co_await noElementVerdict(frontmostPid, deadline);
        m_log.notice("focus classify: {} role=nil target={} {}", caseName(assessment), caseName(target), detail);
        co_return Verdict{assessment, std::nullopt};
    }

    const AccessibleElement subjectElement = *subject;
    auto roleAnswer = co_await ax->role(subjectElement, FocusedField::callBound(deadline));
    const std::optional<AccessibleRole> role =
        roleAnswer.ok() ? std::optional<AccessibleRole>(roleAnswer.value()) : std::nullopt;
    const FocusAssessment assessment = co_await classify(subjectElement, role, target, deadline);
    m_log.notice("focus classify: {} role={} target={}", caseName(assessment),
                 role ? FocusRoles::roleName(*role) : QStringLiteral("nil"), caseName(target));

    if (role
        && (FocusRoles::isScrollAreaRole(*role) || (target == TargetAppClass::webEngine && FocusRoles::isGroupRole(*role)))) {
        const QString detail = co_await describeOpaqueGroup(subjectElement, deadline);
        m_log.notice("focus classify detail: {}", detail);
    }
    co_return Verdict{assessment, role};
}

QCoro::Task<FocusAssessment> FocusClassifier::classify(AccessibleElement element, std::optional<AccessibleRole> role,
                                                       TargetAppClass target, Deadline deadline)
{
    if (role) {
        // A password field still takes text (a paste goes in); it is only never read.
        if (FocusRoles::isTextRole(*role) || FocusRoles::isSecureRole(*role))
            co_return FocusAssessment::editable;
        auto states = co_await m_ax->states(element, FocusedField::callBound(deadline));
        if (states.ok() && FocusRoles::statesSayEditable(states.value()))
            co_return FocusAssessment::editable;
        if (FocusRoles::isNonInputRole(*role))
            co_return FocusAssessment::nonInput;
        if (target == TargetAppClass::webEngine) {
            if (*role == AccessibleRole::spinButton)
                co_return FocusAssessment::editable;
            if (FocusRoles::isGroupRole(*role)) {
                const RoleCensus census = co_await subtreeRoleCensus(element, deadline);
                if (census.isEmpty())
                    co_return FocusAssessment::unknown;
                for (auto it = census.cbegin(); it != census.cend(); ++it) {
                    if (it.key() != kUnreadableRole && FocusRoles::isWebTextCapableRole(AccessibleRole(it.key().toInt())))
                        co_return FocusAssessment::unknown;
                }
                co_return FocusAssessment::nonInput;
            }
            if (FocusRoles::isWindowLikeRole(*role))
                co_return FocusAssessment::unknown;
            co_return FocusAssessment::nonInput;
        }
        if (FocusRoles::isGroupRole(*role)) {
            const RoleCensus census = co_await subtreeRoleCensus(element, deadline);
            bool worthGenericTest = census.isEmpty();
            for (auto it = census.cbegin(); it != census.cend() && !worthGenericTest; ++it) {
                if (it.key() == kUnreadableRole) {
                    worthGenericTest = true;
                    break;
                }
                const auto childRole = AccessibleRole(it.key().toInt());
                worthGenericTest = FocusRoles::isWebTextCapableRole(childRole) || childRole == AccessibleRole::label
                                   || childRole == AccessibleRole::staticText;
            }
            if (!worthGenericTest)
                co_return FocusAssessment::nonInput;
        }
    } else if (target == TargetAppClass::webEngine) {
        co_return FocusAssessment::unknown;
    }
    co_return co_await genericTest(element, deadline);
}

QCoro::Task<FocusAssessment> FocusClassifier::genericTest(AccessibleElement element, Deadline deadline)
{
    auto settable = co_await m_ax->isValueSettable(element, FocusedField::callBound(deadline));
    if (settable.ok() && settable.value())
        co_return FocusAssessment::editable;
    auto range = co_await m_ax->selectedTextRange(element, FocusedField::callBound(deadline));
    if (range.ok())
        co_return FocusAssessment::editable;
    co_return FocusAssessment::unknown;
}

// The census is keyed by the role's number (as text) so that the tables can be
// consulted; censusText() turns the keys into names for the log.
QCoro::Task<FocusClassifier::RoleCensus> FocusClassifier::subtreeRoleCensus(AccessibleElement element, Deadline deadline)
{
    RoleCensus census;
    int counted = 0;
    QQueue<std::pair<AccessibleElement, int>> queue;
    queue.enqueue({element, 0});
    while (!queue.isEmpty() && counted < censusLimit && !deadline.passed()) {
        const auto [current, depth] = queue.dequeue();
        if (depth > censusMaxDepth)
            continue;
        auto children = co_await m_ax->children(current, FocusedField::callBound(deadline));
        if (!children.ok())
            continue;
        for (const AccessibleElement &child : children.value()) {
            auto role = co_await m_ax->role(child, FocusedField::callBound(deadline));
            const QString key = role.ok() ? QString::number(int(role.value())) : kUnreadableRole;
            census[key] += 1;
            queue.enqueue({child, depth + 1});
            if (++counted >= censusLimit)
                break;
        }
    }
    co_return census;
}

QString FocusClassifier::censusText(const RoleCensus &census)
{
    if (census.isEmpty())
        return QStringLiteral("empty");
    QList<std::pair<QString, int>> entries;
    for (auto it = census.cbegin(); it != census.cend(); ++it) {
        const QString name = it.key() == kUnreadableRole ? kUnreadableRole : FocusRoles::roleName(AccessibleRole(it.key().toInt()));
        entries << std::pair{name, it.value()};
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList parts;
    for (const auto &[name, count] : entries)
        parts << QStringLiteral("%1x%2").arg(name).arg(count);
    return parts.join(QLatin1Char(','));
}

QCoro::Task<QString> FocusClassifier::describeOpaqueGroup(AccessibleElement element, Deadline deadline)
{
    auto settable = co_await m_ax->isValueSettable(element, FocusedField::callBound(deadline));
    auto range = co_await m_ax->selectedTextRange(element, FocusedField::callBound(deadline));
    const RoleCensus census = co_await subtreeRoleCensus(element, deadline);
    co_return QStringLiteral("settable=%1 range=%2 subtree=%3")
        .arg(settable.ok() && settable.value() ? QStringLiteral("true") : QStringLiteral("false"),
             range.ok() ? QStringLiteral("true") : QStringLiteral("false"), censusText(census));
}

QCoro::Task<std::pair<FocusAssessment, QString>> FocusClassifier::noElementVerdict(std::optional<qint32> pid, Deadline deadline)
{
    if (!pid)
        co_return std::pair{FocusAssessment::none, QStringLiteral("(no frontmost app)")};
    const qint32 processId = *pid;
    auto app = co_await m_ax->applicationElement(processId, FocusedField::callBound(deadline));
    int errorCode = 0;
    int count = 0;
    bool readOk = false;
    if (!app.ok()) {
        errorCode = accessibilityErrorCode(app.error());
    } else {
        const AccessibleElement application = app.value();
        auto windows = co_await m_ax->windows(application, FocusedField::callBound(deadline));
        if (windows.ok()) {
            readOk = true;
            count = int(windows.value().size());
        } else {
            errorCode = accessibilityErrorCode(windows.error());
        }
    }
    if (readOk && count >= 1)
        co_return std::pair{FocusAssessment::none, QStringLiteral("(app exposes %1 windows, affirms no focus)").arg(count)};
    co_return std::pair{FocusAssessment::unknown, QStringLiteral("(app AX-mute: windows err=%1 count=%2)").arg(errorCode).arg(count)};
}

} // namespace solvane
