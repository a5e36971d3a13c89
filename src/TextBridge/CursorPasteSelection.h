#pragma once

#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Platform/KeyEvents/KeyEvents.h"
#include "Platform/Pasteboard/Pasteboard.h"

#include <QString>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// Tk's text and entry widgets on X11 paste at the insertion cursor and leave
// their selection where it is: a reply pasted over a selected line lands
// beside it. They show themselves by the targets their selection offers
// (Tk's own TK_WINDOW), and serve on the primary selection what they select
// at the moment of the read: nothing once the selection is gone. Such a
// widget's selection is cut (Control+X, which removes the selection and
// nothing else) before the paste, and the cut is seen: the clipboard taken
// and the primary selection no longer served.
class CursorPasteSelection
{
public:
    // What a read of a selection may take, and the cut as a whole.
    static constexpr Duration readTimeout = std::chrono::milliseconds(300);
    static constexpr Duration cutTimeout = std::chrono::milliseconds(1000);
    static constexpr Duration pollInterval = std::chrono::milliseconds(10);

    // Whether the client of `window` holds the primary selection as such a
    // widget, with text selected.
    static QCoro::Task<bool> isHeldBy(std::shared_ptr<Pasteboard> primary, quint32 window);

    // gone: the clipboard moved and the selection is no longer served;
    // kept: the clipboard moved and the selection is still there (a widget
    // that takes no edits); unseen: the clipboard never moved (the focused
    // widget has nothing selected, or has not read its keys yet: either way
    // the paste that follows goes where the cut left the cursor).
    enum class Cut { gone, kept, unseen, cancelled, notPosted };
    // Types the cut and waits until it is seen, or `cutTimeout` has passed.
    static QCoro::Task<Cut> cut(std::shared_ptr<Pasteboard> clipboard, std::shared_ptr<Pasteboard> primary,
                                std::shared_ptr<KeyEvents> keys, std::shared_ptr<Clock> clock,
                                CancellationToken token);

    // The target Tk's selection handlers offer besides the data.
    static QString tkWindowTarget() { return QStringLiteral("TK_WINDOW"); }
};

} // namespace solvane
