#pragma once

#include "Popup/ClockAnimation.h"
#include "Popup/PillServices.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

#include <QLabel>
#include <QLineEdit>

class QKeyEvent;

namespace solvane {

class PopupViewModel;

// The content of the ask pill: for the view model's state, the text pill in
// which the user types a request, the recording pill, or one capsule
// ("Transcribing", "Writing", a failure, the weekly limit, a hint, the copy
// note). Chips under the text and recording pills carry the screenshot that
// goes with the request (with a button that takes it off), the screenshot
// notice, the dictation error and the microphone hint. A change of what is
// shown cross-fades over 0.15 s. Main thread.
class InputPill : public QWidget
{
    Q_OBJECT
public:
    // What the pill shows, in the order the state decides it.
    enum class Row { applyError, transcribing, recording, error, limit, guidance, readyToCopy, textPill, writing };

    static constexpr Duration rowAnimation = std::chrono::milliseconds(150);
    static constexpr int pillWidth = 250;
    static constexpr int pillHeight = 36;
    static constexpr int stackSpacing = 6;
    // Chips size to their text and wrap beyond the pill's own width: a line
    // that comes while the pill shows (a note, a screenshot's chip) keeps
    // within the row's edges, and so on the screen wherever the row is.
    static constexpr int chipMaxWidth = pillWidth;

    // Takes the trimmed request, and whether Control was down with its
    // Return (the chord that sends a request the pill holds back).
    using Submit = std::function<void(const QString &request, bool withControl)>;

    InputPill(PopupViewModel &viewModel, PillServices services, Submit onSubmit, std::function<void()> onUpgrade,
              QWidget *parent = nullptr);

    static Row rowFor(const PopupViewModel &viewModel);
    Row row() const { return m_row; }
    // The view showing now, and the text field while the text pill shows.
    QWidget *current() const { return m_current; }
    QLineEdit *textField() const { return m_field; }
    // While recording: the words recognised so far (the request's tail,
    // when it is longer than the pill), beside a narrower waveform.
    QLabel *transcriptLabel() const { return m_transcript; }
    QWidget *waveform() const { return m_waveform; }

    // Told each time the text pill comes into view, once its field has asked
    // for the keyboard focus; the host gives the window the focus then.
    std::function<void()> onTextPillShown;
    // Told when the text pill makes way for another view: nothing in the
    // pill takes typing any more.
    std::function<void()> onTextPillHidden;
    // Told of each key pressed in the text field, before the field takes it.
    std::function<void(const QKeyEvent &)> onFieldKey;
    // Told of each change the user makes to the field's text (typing, an
    // input method's text, a paste), with the text it now holds, before the
    // view model takes it.
    std::function<void(const QString &)> onFieldEdited;
    // Told when the recording pill comes into view.
    std::function<void()> onRecordingShown;
    // Opens a chip's settings address.
    std::function<void(const QUrl &)> openURL;
    // Told after the chip of the attached screenshot has been drawn (each
    // time one is built and shown): it is on the screen once the window is.
    std::function<void()> onScreenshotChipShown;
    // That chip, while one shows.
    QWidget *screenshotChip() const { return m_screenshotChip; }

    // Return in the text field: the trimmed request, unless nothing is left.
    void submit();

    // The lines that come and go with the text and recording pills (chips,
    // hints, notes) go under the pill's row, or over it, nearest the row
    // first: the pill's host puts them on the side away from the field, so
    // that the row keeps its place on the screen as they come and go.
    void setLinesAbove(bool above);
    // The row the user points at (the text or recording pill with its
    // buttons, or the one capsule shown), in the pill's coordinates.
    QRect rowGeometry() const;

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void applyFieldColours();
    // Puts the text field, its echo and the eye that shows masked text.
    void layoutField();
    void rebuild();
    QString stateKey() const;
    QWidget *makeView();
    QWidget *makeTextPill();
    QWidget *makeRecordingPill();
    // Shows the recognised words in the recording pill, and makes room.
    void layoutTranscript();
    QWidget *makeChip(const QString &symbol, const QString &text, int maxLines, std::optional<QUrl> settingsURL,
                      QWidget *parent);
    // What goes with the request, with the button that takes it off.
    QWidget *makeScreenshotChip(QWidget *parent);
    // The screenshot's chips: the one attached, and the notice of one refused.
    void addScreenshotChips(QList<QWidget *> &chips);
    QWidget *stack(QWidget *pill, const QList<QWidget *> &chips);
    // Puts the row and its lines in the column in the order linesAbove asks.
    void arrangeColumn();

    PopupViewModel &m_viewModel;
    PillServices m_services;
    Submit m_onSubmit;
    // The Return the field is taking has Control down.
    bool m_returnWithControl = false;
    std::function<void()> m_onUpgrade;
    Row m_row = Row::textPill;
    QString m_key;
    QPointer<QWidget> m_current;
    QPointer<QWidget> m_leaving;
    QPointer<QLineEdit> m_field;
    QPointer<QWidget> m_eye; // shows the masked text, while it is masked
    QPointer<QWidget> m_status;   // the StatusCapsule, when one shows
    QPointer<QWidget> m_waveform; // the WaveformView, when one shows
    QPointer<QLabel> m_transcript; // the recognised words, while recording
    QPointer<QWidget> m_screenshotChip;
    // The current view's row and lines, when it is a column of them.
    QPointer<QWidget> m_rowView;
    QList<QPointer<QWidget>> m_lines;
    bool m_linesAbove = false;
    AnimationSlot m_crossFade;
};

} // namespace solvane
