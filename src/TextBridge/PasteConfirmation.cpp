#include "TextBridge/PasteConfirmation.h"

#include "Foundation/Deadline.h"
#include "TextBridge/FocusRoles.h"
#include "TextBridge/FocusedField.h"

namespace solvane {

namespace {

QString withoutSpace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

} // namespace

bool PasteConfirmation::shows(const QString &before, const QString &after, const QString &reply,
                              const QString &selection)
{
    // A field that already held the reply elsewhere ("the" in "the cat teh
    // dog") tells nothing about a paste over another selection.
    return after != before || withoutSpace(reply) == withoutSpace(selection);
}

QCoro::Task<std::optional<PasteConfirmation::Before>> PasteConfirmation::read(std::shared_ptr<Accessibility> ax,
                                                                               std::shared_ptr<Clock> clock, qint32 pid)
{
    if (!ax)
        co_return std::nullopt;
    const Deadline deadline(clock, readDeadline);
    std::optional<AccessibleElement> field = co_await FocusedField::focusOfFrontmost(ax, pid, deadline);
    bool isPage = !field;
    if (field && !deadline.passed()) {
        const AccessibleElement focused = *field;
        auto role = co_await ax->role(focused, FocusedField::callBound(deadline));
        if (!role.ok())
            co_return std::nullopt;
        if (FocusRoles::isSecureRole(role.value()))
            co_return std::nullopt;
        isPage = FocusRoles::isWebArea(role.value());
    }
    if (isPage && !deadline.passed()) {
        const std::optional<AccessibleElement> app = co_await FocusedField::openApplication(ax, pid, deadline);
        if (!app)
            co_return std::nullopt;
        const AccessibleElement application = *app;
        field = co_await FocusedField::pageFocusedField(ax, application, field, deadline);
        if (!field || deadline.passed())
            co_return std::nullopt;
        const AccessibleElement inPage = *field;
        auto role = co_await ax->role(inPage, FocusedField::callBound(deadline));
        if (!role.ok() || FocusRoles::isSecureRole(role.value()))
            co_return std::nullopt;
    }
    if (!field || deadline.passed())
        co_return std::nullopt;
    const AccessibleElement element = *field;
    // The desktop's focus can still name another application's element.
    auto owner = co_await ax->processId(element, FocusedField::callBound(deadline));
    if (!owner.ok() || owner.value() != pid || deadline.passed())
        co_return std::nullopt;
    auto text = co_await ax->text(element, FocusedField::callBound(deadline));
    if (!text.ok())
        co_return std::nullopt;
    // Children it does not show in its own text (the paragraphs of a mail
    // composer's document): a paste into one of them leaves this text as
    // it was.
    if (text.value().contains(QChar::ObjectReplacementCharacter))
        co_return std::nullopt;
    Before before{element, text.value(), std::nullopt};
    if (!deadline.passed()) {
        auto selected = co_await ax->selectedText(element, FocusedField::callBound(deadline));
        if (selected.ok())
            before.selection = selected.value();
    }
    co_return before;
}

QCoro::Task<PasteConfirmation::Outcome> PasteConfirmation::confirm(std::shared_ptr<Accessibility> ax,
                                                                  std::shared_ptr<Clock> clock, Before before,
                                                                  QString reply, Duration deadline)
{
    const Deadline until(clock, deadline);
    for (;;) {
        // Each read has its own bound, so the last one still gets an answer.
        auto text = co_await ax->text(before.field, readDeadline);
        // A field that no longer answers (gone with the paste, or too slow)
        // tells nothing either way.
        if (!text.ok())
            co_return Outcome::unknown;
        if (text.value() != before.text)
            co_return Outcome::taken;
        if (before.selection && shows(before.text, text.value(), reply, *before.selection))
            co_return Outcome::taken;
        if (until.passed()) {
            // Unchanged, over a selection the field did not tell: a reply
            // equal to it would change nothing.
            if (!before.selection && withoutSpace(text.value()).contains(withoutSpace(reply)))
                co_return Outcome::unknown;
            co_return Outcome::notTaken;
        }
        co_await clock->sleep(std::min(pollInterval, until.remaining()));
    }
}

} // namespace solvane
