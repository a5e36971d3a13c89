#pragma once

#include "Settings/SettingsNavigation.h"
#include "Settings/SettingsPane.h"

#include <functional>

class QWidget;

namespace solvane {

class SettingsRootView;

// Builds the views that fill the settings window's slots. Each gets the root
// view, which owns the window's models, navigation and services. A builder
// that is missing, or returns null, leaves the slot's placeholder: an empty
// card with the pane's title.
struct SettingsPaneFactory
{
    // One pane's view; made each time the pane comes into a content area.
    std::function<QWidget *(SettingsPane pane, SettingsRootView &root)> pane;
    // The change-password, delete-account or upgrade modal; `onClose` takes
    // it away. Made anew each time it is shown.
    std::function<QWidget *(SettingsModalKind kind, SettingsRootView &root, std::function<void()> onClose)> modal;

    // Asks `first`, then `then` for what `first` does not build.
    static SettingsPaneFactory chain(SettingsPaneFactory first, SettingsPaneFactory then)
    {
        SettingsPaneFactory both;
        both.pane = [first = first.pane, then = then.pane](SettingsPane pane, SettingsRootView &root) -> QWidget * {
            if (QWidget *view = first ? first(pane, root) : nullptr)
                return view;
            return then ? then(pane, root) : nullptr;
        };
        both.modal = [first = first.modal, then = then.modal](SettingsModalKind kind, SettingsRootView &root,
                                                              std::function<void()> onClose) -> QWidget * {
            if (QWidget *view = first ? first(kind, root, onClose) : nullptr)
                return view;
            return then ? then(kind, root, std::move(onClose)) : nullptr;
        };
        return both;
    }
};

} // namespace solvane
