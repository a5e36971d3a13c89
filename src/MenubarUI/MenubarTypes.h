#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace solvane {

// One per actionable menu item, in menu order.
enum class MenubarAction { openSolvane, updateClicked, openSettings, showOnboarding, signIn, talkToSupport, shareFeedback, quit };

enum class MenubarStatus { idle, error };

// Where the menu's microphone submenu gets its entries. Main-thread closures.
struct MenubarMicrophoneSource
{
    struct Device
    {
        QString uid;
        QString name;
        bool operator==(const Device &) const = default;
    };
    std::function<QList<Device>()> devices;
    // Nothing while the system default is chosen.
    std::function<std::optional<QString>()> selectedUID;
    // Nothing selects the system default.
    std::function<void(std::optional<QString>)> select;
};

struct MenubarLanguageSource
{
    QStringList options;
    std::function<std::optional<QString>()> selected;
    std::function<void(const QString &)> select;
};

} // namespace solvane
