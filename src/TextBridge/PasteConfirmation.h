#pragma once

#include "Foundation/Clock.h"
#include "Platform/Accessibility/Accessibility.h"

#include <QString>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// Whether a paste reached the field it was typed into, told from the
// field's own text as the accessibility bus reports it: read once just
// before the paste and again once the application has read the pasted text.
// An application can read the clipboard and still leave the field as it was
// (a web page that lost the paste between its processes); the read alone
// does not prove the paste. Where no text can be read (no accessible field,
// a password field, no text interface, a field whose text stands for
// children it does not show, an application that does not answer in time)
// nothing can be told either way. The texts are compared here and never kept.
class PasteConfirmation
{
public:
    // The focused field and its text just before the paste.
    struct Before
    {
        AccessibleElement field;
        QString text;
        // What the paste replaces; none when the field does not tell.
        std::optional<QString> selection;
    };

    enum class Outcome { taken, notTaken, unknown };

    // What finding the field and reading its text may take, as a whole.
    static constexpr Duration readDeadline = std::chrono::milliseconds(250);
    // How often the field is read again until it shows the paste.
    static constexpr Duration pollInterval = std::chrono::milliseconds(20);

    // The focused text field of `pid` (inside the page, in a browser) and
    // its text; nothing when it cannot be read.
    static QCoro::Task<std::optional<Before>> read(std::shared_ptr<Accessibility> ax, std::shared_ptr<Clock> clock,
                                                   qint32 pid);

    // Reads the field until it shows the paste of `reply` (taken) or
    // `deadline` has passed: notTaken when it was read unchanged, unknown
    // when it could no longer be read at all, or when it was read unchanged
    // and already holds the reply over a selection it did not tell.
    static QCoro::Task<Outcome> confirm(std::shared_ptr<Accessibility> ax, std::shared_ptr<Clock> clock, Before before,
                                        QString reply, Duration deadline);

    // Whether a field that read `before` shows a paste of `reply` over
    // `selection` when it reads `after`: it changed, or the reply equals
    // the selection (such a paste changes nothing). White space is not
    // compared, as single-line fields fold the line breaks of a pasted text.
    static bool shows(const QString &before, const QString &after, const QString &reply, const QString &selection);
};

} // namespace solvane
