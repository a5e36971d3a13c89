#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// Where the user is typing: the frontmost application, its active window and,
// when the accessibility bus names it, the focused field.
struct RewritePlace
{
    qint32 pid = 0;
    quint32 window = 0; // 0 when unknown
    // Opaque identity of the focused field (accessibility bus name and object
    // path); empty when unknown.
    QString field;
    // A terminal emulator: a paste there types at its prompt and changes
    // none of the text it shows.
    bool terminal = false;
    // In a terminal, its own paste key as the user reads it ("Ctrl+Shift+V").
    QString terminalPasteKey;
    // In an application that gets no paste chord (its Control keys are
    // commands of its own, or not known), the key that pastes there; empty
    // where none is known.
    QString ownPasteKey;

    // Whether `now` is still this place: the same application, and the same
    // window and field wherever both sides know them.
    bool stillAt(const RewritePlace &now) const
    {
        if (pid != now.pid)
            return false;
        if (window != 0 && now.window != 0 && window != now.window)
            return false;
        if (!field.isEmpty() && !now.field.isEmpty() && field != now.field)
            return false;
        return true;
    }

    bool operator==(const RewritePlace &) const = default;
};

// Tells where the user is typing right now. Main thread.
class RewritePlaceProbing
{
public:
    virtual ~RewritePlaceProbing() = default;
    // None while no application window is active.
    virtual QCoro::Task<std::optional<RewritePlace>> currentPlace() = 0;
};

} // namespace solvane
