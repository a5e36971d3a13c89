/*
 * Builds the how-to-use, privacy and system panes from DevicePaneServices and the root view's
 * services, and adds that builder to a SettingsPaneFactory chain. Pane models are kept as named
 * direct children of the root view, so a rebuilt pane reuses the model and its state while each
 * build makes a new view. Panes this file does not build yield null.
 */
#include "Settings/DevicePanes.h"

#include "Foundation/NotificationCenter.h"
#include "Settings/ApplicationPickerDialog.h"
#include "Settings/HowToUsePane.h"
#include "Settings/MicrophoneViewModel.h"
#include "Settings/PrivacyPaneViewModel.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SystemPane.h"
#include "Settings/SystemPaneViewModel.h"

namespace solvane {

namespace {

// The root view's model of one kind, made on first use; it goes with the
// root view.
template<typename Model, typename Make>
Model &rootModel(SettingsRootView &root, const QString &name, Make make)
{
    // The search is by both type and name among direct children only; a child of another type with
    // the same name does not match, and a new model is made.
    if (auto *model = root.findChild<Model *>(name, Qt::FindDirectChildrenOnly))
        return *model;
    Model *model = make();
    // Parenting to the root ties the model's lifetime to the root view.
    model->setParent(&root);
    model->setObjectName(name);
    return *model;
}

} // namespace

QWidget *DevicePanes::build(const DevicePaneServices &services, SettingsPane pane, SettingsRootView &root)
{
    switch (pane) {
    case SettingsPane::howToUse: {
        // Without a clip maker, an empty widget takes the clip's place.
        QWidget *clip = services.makeClip ? services.makeClip() : new QWidget;
        return new HowToUsePane(clip, root.services().urlOpener);
    }
    case SettingsPane::privacy: {
        auto &model = rootModel<PrivacyPaneViewModel>(root, QStringLiteral("privacy-model"), [&root] {
            return new PrivacyPaneViewModel(root.services().preferences);
        });
        PrivacyPane::PickApplication pick = services.pickApplication;
        if (!pick) {
            // The fallback captures the applications pointer by value, so it works after
            // `services` is gone.
            pick = [applications = services.applications](QWidget *parent, std::function<void(const QString &)> chosen) {
                pickWithDialog(applications, parent, std::move(chosen));
            };
        }
        return new PrivacyPane(model, root.services().urlOpener, services.applications, std::move(pick));
    }
    case SettingsPane::system: {
        NotificationCenter *center = services.notifications;
        Q_ASSERT(center);
        auto &model = rootModel<SystemPaneViewModel>(root, QStringLiteral("system-model"), [&root, center] {
            return new SystemPaneViewModel(root.services().preferences, *center);
        });
        // The microphone model is made afresh for each build and handed to the pane, unlike the
        // two models kept on the root view.
        return new SystemPane(model, std::make_unique<MicrophoneViewModel>(services.defaults, services.audioDevices,
                                                                           services.audioDeviceChanges));
    }
    default:
        return nullptr;
    }
}

void DevicePanes::install(const DevicePaneServices &services, SettingsPaneFactory &factory)
{
    SettingsPaneFactory device;
    // `services` is copied into the lambda, so the factory does not depend on the caller's struct.
    device.pane = [services](SettingsPane pane, SettingsRootView &root) { return build(services, pane, root); };
    factory = SettingsPaneFactory::chain(std::move(factory), std::move(device));
}

void DevicePanes::pickWithDialog(const std::shared_ptr<ApplicationDirectory> &applications, QWidget *parent,
                                 std::function<void(const QString &id)> chosen)
{
    // Without a directory no dialog is shown and `chosen` is never called.
    if (!applications)
        return;
    auto *dialog = new ApplicationPickerDialog(applications, parent ? parent->window() : nullptr);
    // The dialog deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is the connection's context, so the connection goes with it; `chosen` is called
    // only for an accept that has a chosen entry.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, chosen = std::move(chosen)] {
        if (dialog->chosen())
            chosen(dialog->chosen()->id);
    });
    // open() shows the dialog window-modal and returns at once; the choice arrives later through
    // the accepted handler.
    dialog->open();
}

} // namespace solvane
