#pragma once

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace solvane::MenubarUI {

// The same four cases, in the same order, as the application's ToastSeverity.
enum class ToastSeverity { info, warning, error, success };

struct ToastAction
{
    QString title;
    std::function<void()> handler; // main thread
};

// A message for the toast card. Every toast gets a fresh id, so two toasts
// with the same content are still different toasts.
struct Toast
{
    Toast(ToastSeverity severity, QString message, std::optional<ToastAction> action = std::nullopt)
        : id(QUuid::createUuid())
        , severity(severity)
        , message(std::move(message))
        , action(std::move(action))
    {
    }

    QUuid id;
    ToastSeverity severity;
    QString message;
    std::optional<ToastAction> action;
};

} // namespace solvane::MenubarUI
