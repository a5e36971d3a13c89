/*
 * Creates the widgets for the account-related panes and modals of one SettingsRootView. The
 * profile and style view models are parented directly to the root and found again with a
 * direct-child search, so each window gets one of each however often a pane is rebuilt. Pane
 * widgets are returned without a parent. The callbacks they hold reach the window only through
 * QPointer guards.
 */
#include "Settings/AccountPanes.h"

#include "Settings/AccountPane.h"
#include "Settings/ChangePasswordModal.h"
#include "Settings/CommunicationPane.h"
#include "Settings/CommunicationPaneViewModel.h"
#include "Settings/DeleteAccountModal.h"
#include "Settings/ProfilePane.h"
#include "Settings/ProfilePaneViewModel.h"
#include "Settings/SettingsNavigation.h"
#include "Settings/SettingsRootView.h"

#include <QPointer>

namespace solvane {

namespace AccountPanes {

ProfilePaneViewModel &profileModel(SettingsRootView &root)
{
    // Searches direct children only, so a model owned by some nested widget is never picked up.
    if (auto *model = root.findChild<ProfilePaneViewModel *>(QString(), Qt::FindDirectChildrenOnly))
        return *model;
    auto *model = new ProfilePaneViewModel(root.services().profileSync, root.services().clock, &root);
    QPointer<SettingsRootView> window(&root);
    // Connected only when the model is first made, so each change copies the model's name into the
    // window once.
    QObject::connect(model, &ProfilePaneViewModel::changed, &root, [window, model] {
        if (window)
            window->setProfileName(model->name());
    });
    return *model;
}

CommunicationPaneViewModel &styleModel(SettingsRootView &root)
{
    if (auto *model = root.findChild<CommunicationPaneViewModel *>(QString(), Qt::FindDirectChildrenOnly))
        return *model;
    return *new CommunicationPaneViewModel(root.services().profileSync, root.services().clock, &root);
}

QWidget *pane(SettingsPane pane, SettingsRootView &root)
{
    switch (pane) {
    case SettingsPane::profile:
        return new ProfilePane(profileModel(root));
    case SettingsPane::communication:
        return new CommunicationPane(styleModel(root));
    case SettingsPane::account: {
        // Both pane callbacks only raise a flag on the navigation, which shows the modal. They do
        // nothing once the navigation is gone.
        QPointer<SettingsNavigation> navigation(&root.navigation());
        return new AccountPane(
            root.accountModel(),
            [navigation] {
                if (navigation)
                    navigation->setShowChangePassword(true);
            },
            [navigation] {
                if (navigation)
                    navigation->setShowDeleteAccount(true);
            });
    }
    default:
        return nullptr;
    }
}

QWidget *modal(SettingsModalKind kind, SettingsRootView &root, std::function<void()> onClose)
{
    switch (kind) {
    case SettingsModalKind::changePassword:
        return new ChangePasswordModal(root.services().account, std::move(onClose));
    case SettingsModalKind::deleteAccount:
        return new DeleteAccountModal(root.services().account,
                                      root.services().onAccountDeleted ? root.services().onAccountDeleted
                                                                       : root.onSignedOut(),
                                      std::move(onClose),
                                      root.services().clock);
    // The upgrade modal is not built here. It falls through to null.
    case SettingsModalKind::upgrade:
        break;
    }
    return nullptr;
}

} // namespace AccountPanes

} // namespace solvane
