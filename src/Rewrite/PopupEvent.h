#pragma once

#include "Rewrite/PopupAction.h"
#include "Rewrite/PopupInputSource.h"

#include <QString>

namespace solvane {

// What the pill reports to the ask coordinator, in the order it happens.
struct PopupEvent
{
    enum class Kind {
        pillTapped,      // `action`: the user chose a one-tap action
        customSubmitted, // `text`, `source`: a written or dictated request
        applyResult,     // `text`: the finished reply may now be inserted
        upgradeRequested,
        dismissed, // closed by the user or replaced by a newer session
    };

    Kind kind = Kind::dismissed;
    QString text;
    PopupInputSource source = PopupInputSource::typed;
    PopupAction action = PopupAction::improve;
    // A request that is one word shaped like a password, sent on purpose: it
    // travels as a secret token and comes back in the reply.
    bool secret = false;

    static PopupEvent pillTapped(PopupAction action) { return {Kind::pillTapped, {}, PopupInputSource::typed, action}; }
    static PopupEvent customSubmitted(QString text, PopupInputSource source, bool secret = false)
    {
        return {Kind::customSubmitted, std::move(text), source, PopupAction::improve, secret};
    }
    static PopupEvent applyResult(QString text) { return {Kind::applyResult, std::move(text), PopupInputSource::typed, PopupAction::improve}; }
    static PopupEvent upgradeRequested() { return {Kind::upgradeRequested, {}, PopupInputSource::typed, PopupAction::improve}; }
    static PopupEvent dismissed() { return {Kind::dismissed, {}, PopupInputSource::typed, PopupAction::improve}; }

    // Compares only the payload that belongs to the case.
    bool operator==(const PopupEvent &other) const
    {
        if (kind != other.kind)
            return false;
        switch (kind) {
        case Kind::pillTapped: return action == other.action;
        case Kind::customSubmitted: return text == other.text && source == other.source && secret == other.secret;
        case Kind::applyResult: return text == other.text;
        case Kind::upgradeRequested:
        case Kind::dismissed: return true;
        }
        return true;
    }
};

} // namespace solvane
