#pragma once

#include "Onboarding/OnboardingStep.h"
#include "Onboarding/OnboardingWindowController.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace solvane {

class AudioInputPickerModel;
class AudioWavePill;
class OnboardingScreen;
class OnboardingViewModel;
class PermissionRow;
class PrimaryButton;
class SegmentedRow;
class SelectField;
class PillFieldBase;

// The languages both language fields offer, in display order.
const QStringList &onboardingLanguages();

// Shows the step the flow model holds as current; a step leaving the screen
// is discarded, and coming back builds it anew. Main thread.
class OnboardingRootView : public QWidget
{
    Q_OBJECT
public:
    OnboardingRootView(OnboardingViewModel *vm, WindowEffects effects,
                       OnboardingWindowController::PickerFactory makePicker,
                       std::function<void()> onFinish, std::function<void()> onQuit, QWidget *parent = nullptr);

    QWidget *currentStepView() const { return m_current; }
    OnboardingStep shownStep() const { return m_shown; }

private:
    void sync();

    OnboardingViewModel *m_vm;
    WindowEffects m_effects;
    OnboardingWindowController::PickerFactory m_makePicker;
    std::function<void()> m_onFinish;
    std::function<void()> m_onQuit; // kept; no step quits
    QPointer<QWidget> m_current;
    OnboardingStep m_shown = OnboardingStep::profile;
};

class ProfileStepView : public QWidget
{
    Q_OBJECT
public:
    explicit ProfileStepView(OnboardingViewModel *vm, QWidget *parent = nullptr);
    PrimaryButton *nextButton() const { return m_next; }
    SelectField *nativeLanguageField() const { return m_native; }
    SelectField *communicationLanguageField() const { return m_communication; }
    PillFieldBase *nameField() const { return m_name; }

private:
    void refresh();
    OnboardingViewModel *m_vm;
    PillFieldBase *m_name;
    PillFieldBase *m_role;
    PillFieldBase *m_company;
    SelectField *m_native;
    SelectField *m_communication;
    PrimaryButton *m_next;
};

class WritingPrefsStepView : public QWidget
{
    Q_OBJECT
public:
    explicit WritingPrefsStepView(OnboardingViewModel *vm, QWidget *parent = nullptr);
    SegmentedRow *row(int index) const { return m_rows.at(index); }

private:
    void refresh();
    OnboardingViewModel *m_vm;
    QList<SegmentedRow *> m_rows;
};

class PermissionsStepView : public QWidget
{
    Q_OBJECT
public:
    // What the speech row says: where this copy sends dictated speech.
    static const QString speechOnDeviceText;
    static const QString speechSentText;
    explicit PermissionsStepView(OnboardingViewModel *vm, QWidget *parent = nullptr);
    ~PermissionsStepView() override;
    PrimaryButton *nextButton() const { return m_next; }
    PermissionRow *row(int index) const { return m_rows.at(index); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    OnboardingViewModel *m_vm;
    QList<PermissionRow *> m_rows;
    PrimaryButton *m_next;
};

class MicTestStepView : public QWidget
{
    Q_OBJECT
public:
    MicTestStepView(OnboardingViewModel *vm, std::unique_ptr<AudioInputPickerModel> picker, QWidget *parent = nullptr);
    ~MicTestStepView() override;
    AudioInputPickerModel *picker() const { return m_picker.get(); }
    PrimaryButton *continueButton() const { return m_continue; }
    QLabel *hint() const { return m_hint; }
    SelectField *microphoneField() const { return m_field; }
    // Whether the user may go on: a signal was heard, there is no
    // microphone to hear, or the test has listened long enough to show that
    // this one stays silent (a muted or broken one must not strand the user).
    bool canContinue() const;

    // How long the test listens before a silent microphone lets the user go on.
    static constexpr double silenceGraceSeconds = 10;
    static const QString notDetectedText;
    static const QString silentText;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void stopWork();
    static QCoro::Task<void> waitOutSilence(QPointer<MicTestStepView> self, std::shared_ptr<Clock> clock,
                                            CancellationToken token);
    OnboardingViewModel *m_vm;
    std::unique_ptr<AudioInputPickerModel> m_picker;
    AudioWavePill *m_wave;
    SelectField *m_field;
    QLabel *m_hint;
    PrimaryButton *m_continue;
    bool m_running = false;
    bool m_hintShown = true;
    bool m_listenedLongEnough = false;
    std::optional<CancellationSource> m_silenceWait;
};

class ExploreStepView : public QWidget
{
    Q_OBJECT
public:
    static const QString videoDescription;
    // `effects` are the clip's.
    ExploreStepView(OnboardingViewModel *vm, WindowEffects effects, QWidget *parent = nullptr);
};

class DoneStepView : public QWidget
{
    Q_OBJECT
public:
    DoneStepView(OnboardingViewModel *vm, std::function<void()> onFinish, QWidget *parent = nullptr);
    PrimaryButton *startButton() const { return m_start; }

private:
    void refresh();
    OnboardingViewModel *m_vm;
    PrimaryButton *m_start;
};

} // namespace solvane
