/*
 * Builds the check-for-updates window from one outcome, and UpdateWindowPresenter keeps at most
 * one such window open. The window picks its headline, optional notes and buttons from the outcome
 * kind. Download hands the page to the UrlOpener and closes; if opening fails, it shows an error
 * label naming the URL instead. Closing emits closed, which the presenter uses to forget its
 * window and call the caller's callback.
 */
#include "UpdatesUI/UpdateWindow.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/PrimaryButton.h"
#include "DesignSystem/TertiaryButton.h"
#include "Settings/UrlOpener.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace solvane {

QString UpdateWindow::headline(const UpdateCheckOutcome &outcome)
{
    switch (outcome.kind) {
    case UpdateCheckOutcome::Kind::newer:
        return QStringLiteral("Solvane %1 is available — you have %2.").arg(outcome.version, outcome.currentVersion);
    case UpdateCheckOutcome::Kind::upToDate:
        return QStringLiteral("Solvane %1 is the newest version.").arg(outcome.currentVersion);
    case UpdateCheckOutcome::Kind::failed:
        return QStringLiteral("Couldn't check for updates. Try again later.");
    case UpdateCheckOutcome::Kind::notConfigured:
        return QStringLiteral(
            "This copy of Solvane doesn't check for updates. Updates come from where you installed it.");
    }
    // Reached only when kind holds a value outside the enumerators.
    return {};
}

UpdateWindow::UpdateWindow(const UpdateCheckOutcome &outcome, std::shared_ptr<UrlOpener> opener, QWidget *parent)
    : QWidget(parent, Qt::Dialog)
    , m_outcome(outcome)
    , m_opener(std::move(opener))
{
    setWindowTitle(QStringLiteral("Software Update"));
    // The window deletes itself on close; the presenter keeps only a raw pointer and clears it
    // from the closed signal.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("updateWindow"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);

    auto *title = new QLabel(headline(outcome), this);
    title->setObjectName(QStringLiteral("updateHeadline"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    // A found version or "newest" is a headline; a failure or a copy that
    // does not check reads as a plain sentence.
    const bool headlineKind =
        outcome.kind == UpdateCheckOutcome::Kind::newer || outcome.kind == UpdateCheckOutcome::Kind::upToDate;
    title->setFont(headlineKind ? DSFont::body(15, QFont::DemiBold) : DSFont::body(14));
    layout->addWidget(title);

    const bool newer = outcome.kind == UpdateCheckOutcome::Kind::newer;
    // Notes appear only for a newer version, and empty notes add no label.
    if (newer && !outcome.notes.isEmpty()) {
        auto *notes = new QLabel(outcome.notes, this);
        notes->setObjectName(QStringLiteral("updateNotes"));
        notes->setTextFormat(Qt::PlainText);
        notes->setWordWrap(true);
        notes->setFont(DSFont::body(13));
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(notes);
    }

    // Created hidden for every kind so errorText always has a label to read; only download shows
    // it.
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("updateError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(DSFont::body(13));
    m_error->hide();
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    PrimaryButton *primary = nullptr;
    if (newer) {
        auto *later = new TertiaryButton(QStringLiteral("Later"), [this] { close(); }, this);
        later->setObjectName(QStringLiteral("updateLater"));
        buttons->addWidget(later);
        primary = new PrimaryButton(QStringLiteral("Download"), true, false, [this] { this->download(); }, this);
        primary->setObjectName(QStringLiteral("updateDownload"));
    } else {
        primary = new PrimaryButton(QStringLiteral("Close"), true, false, [this] { close(); }, this);
        primary->setObjectName(QStringLiteral("updateClose"));
    }
    buttons->addWidget(primary);
    layout->addLayout(buttons);
    // Walked by keyboard: Tab moves between the buttons, each shows a ring
    // while it has the focus, Return or Space presses it; the main one has
    // the focus from the start.
    takeKeyboardFocusIn(this);
    // Focus goes to Download for a newer version and to Close otherwise.
    primary->setFocus(Qt::ActiveWindowFocusReason);
    // Wide enough that the headline with two versions stays on one line.
    setMinimumWidth(460);
    setMaximumWidth(520);
}

QString UpdateWindow::errorText() const
{
    // A hidden label means no error, so callers get an empty string rather than stale text.
    return m_error->isHidden() ? QString() : m_error->text();
}

void UpdateWindow::download()
{
    // Closes only when the opener reports success; a missing opener counts as a failure.
    if (m_opener && m_opener->open(m_outcome.downloadPage)) {
        close();
        return;
    }
    m_error->setText(QStringLiteral("Couldn't open the download page. Open %1 in your browser.")
                         .arg(m_outcome.downloadPage.toString()));
    m_error->show();
}

void UpdateWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape with any modifier held goes on to QWidget instead.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UpdateWindow::paintEvent(QPaintEvent *)
{
    // The design system's window colour, whatever the desktop's palette.
    QPainter(this).fillRect(rect(), DSColor::neutral0.resolve(this));
}

void UpdateWindow::closeEvent(QCloseEvent *event)
{
    // Emitted before the base handler on every close event, whether it comes from Later, Close,
    // Escape or the presenter replacing the window.
    emit closed();
    QWidget::closeEvent(event);
}

UpdateWindowPresenter::UpdateWindowPresenter(std::shared_ptr<UrlOpener> opener)
    : m_opener(std::move(opener))
{
}

UpdateWindowPresenter::~UpdateWindowPresenter()
{
    if (m_window) {
        // Removes every connection from the window, including the closed handler that captures
        // this, before deleting it.
        m_window->disconnect();
        delete m_window;
    }
}

void UpdateWindowPresenter::present(const UpdateCheckOutcome &outcome, std::function<void()> closed)
{
    if (m_window) {
        UpdateWindow *old = m_window;
        // The old window's closed handler still runs and calls its own callback; because m_window
        // no longer points to it, that handler leaves m_window alone.
        m_window = nullptr;
        old->close();
    }
    auto *window = new UpdateWindow(outcome, m_opener);
    m_window = window;
    // Each handler compares against the window it captured, so a late close of a replaced window
    // cannot clear the current one.
    QObject::connect(window, &UpdateWindow::closed, window, [this, window, closed = std::move(closed)] {
        if (m_window == window)
            m_window = nullptr;
        if (closed)
            closed();
    });
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace solvane
