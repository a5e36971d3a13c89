#pragma once

#include "DesignSystem/WindowEffects.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

namespace solvane {

class OnboardingRootView;
class OnboardingViewModel;
class AudioInputPickerModel;

// Owns the onboarding window, 900 × 700 with the roomy chrome. The window
// exists only while shown: every close drops it and the next show builds a
// new one with a new root view. The close button goes through close() too.
// Main thread.
class OnboardingWindowController
{
public:
    static constexpr QSize bodySize{900, 700};
    static constexpr double fadeSeconds = 0.28;
    using PickerFactory = std::function<std::unique_ptr<AudioInputPickerModel>()>;

    // `effects` are the window's and its clip's; they must outlive the
    // controller.
    OnboardingWindowController(OnboardingViewModel *vm, WindowEffects effects, PickerFactory makePicker);
    ~OnboardingWindowController();
    OnboardingWindowController(const OnboardingWindowController &) = delete;
    OnboardingWindowController &operator=(const OnboardingWindowController &) = delete;

    void show(std::optional<QRect> handoffFrame, bool animated);
    void close();
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

    QWidget *window() const { return m_window; }
    OnboardingRootView *rootView() const;
    bool isVisible() const { return m_window && m_window->isVisible(); }

private:
    void fadeIn(QWidget *window, const QRect &frame);
    static void bringForward(QWidget *window);

    QPointer<QWidget> m_window;
    OnboardingViewModel *m_vm;
    WindowEffects m_effects;
    PickerFactory m_makePicker;
    std::function<void()> m_onClose;
    std::shared_ptr<OnboardingWindowController *> m_self;
};

} // namespace solvane
