#include "TextBridge/FocusClassifier.h"

#include "TextBridge/FocusRoles.h"
#include "TextBridge/FocusedField.h"

#include <QQueue>
#include <algorithm>
#include <vector>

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
    const auto found = co_await FocusedField::findFocusOfFrontmost(ax, frontmostPid, deadline);
    // Neither the desktop nor the application told the focus in time.
    if (!found.ok() && found.error() == AccessibilityError::timedOut && frontmostPid) {
        m_log.notice("focus classify: {} role=nil target={} (the focus was not told in time)",
                     caseName(FocusAssessment::unanswered), caseName(target));
        co_return Verdict{FocusAssessment::unanswered, std::nullopt};
    }
    std::optional<AccessibleElement> element = found.ok() ? found.value() : std::nullopt;

    std::optional<AccessibleElement> subject = element;
    std::optional<AccessibleElement> app;
    // The element's role, once read: the verdict needs it too.
    std::optional<AxResult<AccessibleRole>> elementRole;
    if (frontmostPid) {
        app = co_await FocusedField::openApplication(ax, *frontmostPid, deadline);
        bool isPage = !element;
        if (element) {
            elementRole = co_await ax->role(*element, FocusedField::callBound(deadline));
            isPage = elementRole->ok() && FocusRoles::isWebArea(elementRole->value());
        }
        if (isPage && app) {
            const AccessibleElement application = *app;
            auto field = co_await FocusedField::pageFocusedField(ax, application, element, deadline);
            if (field) {
                subject = field;
                elementRole.reset();
            }
        }
    }

    if (!subject) {
        const auto [assessment, detail] = co_await noElementVerdict(frontmostPid, deadline);
        m_log.notice("focus classify: {} role=nil target={} {}", caseName(assessment), caseName(target), detail);
        co_return Verdict{assessment, std::nullopt};
    }

    const AccessibleElement subjectElement = *subject;
    // Asked again only where it did not answer in time.
    AxResult<AccessibleRole> roleAnswer = AccessibilityError::timedOut;
    if (elementRole && (elementRole->ok() || elementRole->error() != AccessibilityError::timedOut))
        roleAnswer = *elementRole;
    else
        roleAnswer = co_await ax->role(subjectElement, FocusedField::callBound(deadline));
    const std::optional<AccessibleRole> role =
        roleAnswer.ok() ? std::optional<AccessibleRole>(roleAnswer.value()) : std::nullopt;
    FocusAssessment assessment = co_await classify(subjectElement, role, target, deadline, app);
    // What the element is was not told in time, nor did it offer text by then.
    if (!role && roleAnswer.error() == AccessibilityError::timedOut && assessment == FocusAssessment::unknown)
        assessment = FocusAssessment::unanswered;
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
                                                       TargetAppClass target, Deadline deadline,
                                                       std::optional<AccessibleElement> application)
{
    if (role) {
        // A password field still takes text (a paste goes in); it is only never read.
        if (FocusRoles::isTextRole(*role) || FocusRoles::isSecureRole(*role))
            co_return FocusAssessment::editable;
        auto states = co_await m_ax->states(element, FocusedField::callBound(deadline));
        if (states.ok() && FocusRoles::statesSayEditable(states.value()))
            co_return FocusAssessment::editable;
        if (FocusRoles::isNonInputRole(*role)) {
            // An item or a cell edited in place may show no editable state:
            // offering its text for editing, with a caret, it is an editor.
            // (A page offers every text for editing: there the role decides.)
            if (target == TargetAppClass::native && co_await editsInPlace(element, deadline))
                co_return FocusAssessment::editable;
            co_return FocusAssessment::nonInput;
        }
        // GTK 4 gives every widget that takes text a text role: an element
        // of no particular kind (or of none: a row being made again) takes
        // none, unless it offers a text itself or a field is below it. What
        // is not known by the deadline does not make one of it.
        bool gtk4 = false;
        if (target == TargetAppClass::native
            && (FocusRoles::isGroupRole(*role) || *role == AccessibleRole::invalid || *role == AccessibleRole::unknown))
            gtk4 = co_await isGtk4(application, deadline);
        if (gtk4) {
            if (co_await genericTest(element, deadline) == Generic::editable)
                co_return FocusAssessment::editable;
            const RoleCensus census = co_await subtreeRoleCensus(element, deadline);
            for (auto it = census.cbegin(); it != census.cend(); ++it) {
                if (it.key() != kUnreadableRole && FocusRoles::isWebTextCapableRole(AccessibleRole(it.key().toInt())))
                    co_return FocusAssessment::unknown;
            }
            co_return FocusAssessment::nonInput;
        }
        if (target == TargetAppClass::webEngine) {
            if (*role == AccessibleRole::spinButton)
                co_return FocusAssessment::editable;
            if (FocusRoles::isGroupRole(*role)) {
                const RoleCensus census = co_await subtreeRoleCensus(element, deadline);
                if (census.isEmpty())
                    co_return FocusAssessment::unknown;
                // A field below, or a page whose content may not be shown
                // (Qt's web engine shows its view as a filler over a page
                // that stays empty while its tree is closed).
                for (auto it = census.cbegin(); it != census.cend(); ++it) {
                    const auto below = AccessibleRole(it.key().toInt());
                    if (it.key() != kUnreadableRole && (FocusRoles::isWebTextCapableRole(below) || FocusRoles::isWebArea(below)))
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
            bool worthGenericTest = false;
            bool fieldBelow = false;
            // Nothing below (or nothing but elements that tell nothing: a
            // view the application draws itself, over its viewport and
            // scroll bars): only what the element offers can tell.
            bool nothingTold = true;
            for (auto it = census.cbegin(); it != census.cend(); ++it) {
                if (it.key() == kUnreadableRole) {
                    worthGenericTest = true;
                    fieldBelow = true; // may be one
                    continue;
                }
                const auto childRole = AccessibleRole(it.key().toInt());
                nothingTold = nothingTold && FocusRoles::tellsNothingBelow(childRole);
                fieldBelow = fieldBelow || FocusRoles::isWebTextCapableRole(childRole);
                worthGenericTest = worthGenericTest || FocusRoles::isWebTextCapableRole(childRole)
                                   || childRole == AccessibleRole::label || childRole == AccessibleRole::staticText;
            }
            worthGenericTest = worthGenericTest || nothingTold;
            if (!worthGenericTest)
                co_return FocusAssessment::nonInput;
            // A row's content, or what a row holds: the list has the keyboard.
            if (!fieldBelow && co_await sitsInList(element, deadline))
                co_return FocusAssessment::nonInput;
            co_return co_await genericTest(element, deadline) == Generic::editable ? FocusAssessment::editable
                                                                                   : FocusAssessment::unknown;
        }
    } else if (target == TargetAppClass::webEngine) {
        co_return FocusAssessment::unknown;
    }
    co_return co_await genericTest(element, deadline) == Generic::editable ? FocusAssessment::editable
                                                                           : FocusAssessment::unknown;
}

QCoro::Task<FocusClassifier::Generic> FocusClassifier::genericTest(AccessibleElement element, Deadline deadline)
{
    auto settable = co_await m_ax->isValueSettable(element, FocusedField::callBound(deadline));
    if (settable.ok() && settable.value())
        co_return Generic::editable;
    auto range = co_await m_ax->selectedTextRange(element, FocusedField::callBound(deadline));
    if (range.ok())
        co_return Generic::editable;
    // Both asked and answered: no value to set, no text to select in.
    const bool answered = (settable.ok() || settable.error() == AccessibilityError::notSupported)
                          && range.error() == AccessibilityError::notSupported;
    co_return answered ? Generic::noText : Generic::unanswered;
}

QCoro::Task<bool> FocusClassifier::editsInPlace(AccessibleElement element, Deadline deadline)
{
    auto editable = co_await m_ax->offersEditableText(element, FocusedField::callBound(deadline));
    if (!editable.ok() || !editable.value())
        co_return false;
    auto caret = co_await m_ax->selectedTextRange(element, FocusedField::callBound(deadline));
    co_return caret.ok();
}

QCoro::Task<bool> FocusClassifier::sitsInList(AccessibleElement element, Deadline deadline)
{
    std::optional<AccessibleElement> current = element;
    for (int level = 0; level < listAncestry && current && !deadline.passed(); ++level) {
        auto up = co_await m_ax->parent(*current, FocusedField::callBound(deadline));
        if (!up.ok() || !up.value())
            co_return false;
        current = up.value();
        auto role = co_await m_ax->role(*current, FocusedField::callBound(deadline));
        if (!role.ok())
            co_return false;
        if (FocusRoles::isListPartRole(role.value()))
            co_return true;
        // Only through elements of no kind of their own.
        if (!FocusRoles::isGroupRole(role.value()))
            co_return false;
    }
    co_return false;
}

QCoro::Task<bool> FocusClassifier::isGtk4(std::optional<AccessibleElement> application, Deadline deadline)
{
    if (!application || deadline.passed())
        co_return false;
    auto toolkit = co_await m_ax->toolkit(*application, FocusedField::callBound(deadline));
    co_return toolkit.ok() && toolkit.value().name.compare(QLatin1String("GTK"), Qt::CaseInsensitive) == 0
              && toolkit.value().version.section(u'.', 0, 0).toInt() >= 4;
}

// The census is keyed by the role's number (as text) so that the tables can be
// consulted; censusText() turns the keys into names for the log.
QCoro::Task<FocusClassifier::RoleCensus> FocusClassifier::subtreeRoleCensus(AccessibleElement element, Deadline deadline)
{
    // Level by level, every question of a level asked at once: a busy
    // application answers them together, so the census costs two round
    // trips a level rather than two an element.
    RoleCensus census;
    int counted = 0;
    QList<AccessibleElement> level{element};
    for (int depth = 0; depth <= censusMaxDepth && !level.isEmpty() && counted < censusLimit && !deadline.passed(); ++depth) {
        std::vector<QCoro::Task<AxResult<QList<AccessibleElement>>>> childrenAsked;
        for (const AccessibleElement &parent : level)
            childrenAsked.push_back(m_ax->children(parent, FocusedField::callBound(deadline)));
        QList<AccessibleElement> next;
        for (auto &asked : childrenAsked) {
            const auto children = co_await std::move(asked);
            if (!children.ok())
                continue;
            for (const AccessibleElement &child : children.value()) {
                if (counted >= censusLimit)
                    break;
                next << child;
                ++counted;
            }
        }
        std::vector<QCoro::Task<AxResult<AccessibleRole>>> rolesAsked;
        for (const AccessibleElement &child : next)
            rolesAsked.push_back(m_ax->role(child, FocusedField::callBound(deadline)));
        for (auto &asked : rolesAsked) {
            const auto role = co_await std::move(asked);
            census[role.ok() ? QString::number(int(role.value())) : kUnreadableRole] += 1;
        }
        level = next;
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
    bool late = false;
    if (!app.ok()) {
        errorCode = accessibilityErrorCode(app.error());
        late = app.error() == AccessibilityError::timedOut;
    } else {
        const AccessibleElement application = app.value();
        auto windows = co_await m_ax->windows(application, FocusedField::callBound(deadline));
        if (windows.ok()) {
            readOk = true;
            count = int(windows.value().size());
        } else {
            errorCode = accessibilityErrorCode(windows.error());
            late = windows.error() == AccessibilityError::timedOut;
        }
    }
    if (readOk && count >= 1)
        co_return std::pair{FocusAssessment::none, QStringLiteral("(app exposes %1 windows, affirms no focus)").arg(count)};
    // An application that does not say in time what it shows.
    if (late)
        co_return std::pair{FocusAssessment::unanswered, QStringLiteral("(app late: windows err=%1)").arg(errorCode)};
    co_return std::pair{FocusAssessment::unknown, QStringLiteral("(app AX-mute: windows err=%1 count=%2)").arg(errorCode).arg(count)};
}

} // namespace solvane
