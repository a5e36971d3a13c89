#pragma once

#include <QString>

namespace solvane {

// The pill's visible state.
struct PopupPhase
{
    enum class Kind {
        error,       // `text`: a failure sentence
        limit,       // `text`: the weekly-limit state with its upgrade action
        guidance,    // `text` and `icon`: a hint with a symbol name
        readyToCopy, // `text`: the reply is on the clipboard, ready to paste; `note`: how, when not with Ctrl+V
        idle,
        working,
        ready,
    };

    Kind kind = Kind::idle;
    QString text;
    QString icon;
    QString note;

    static PopupPhase error(QString text) { return {Kind::error, std::move(text), {}, {}}; }
    static PopupPhase limit(QString text) { return {Kind::limit, std::move(text), {}, {}}; }
    static PopupPhase guidance(QString text, QString icon) { return {Kind::guidance, std::move(text), std::move(icon), {}}; }
    static PopupPhase readyToCopy(QString text, QString note = {})
    {
        return {Kind::readyToCopy, std::move(text), {}, std::move(note)};
    }
    static PopupPhase idle() { return {Kind::idle, {}, {}, {}}; }
    static PopupPhase working() { return {Kind::working, {}, {}, {}}; }
    static PopupPhase ready() { return {Kind::ready, {}, {}, {}}; }

    bool operator==(const PopupPhase &) const = default;
};

} // namespace solvane
