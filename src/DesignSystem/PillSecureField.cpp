#include "DesignSystem/PillSecureField.h"

#include "DesignSystem/RevealToggle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>

namespace solvane {

PillSecureField::PillSecureField(const std::optional<QString> &label, const QString &placeholder,
                                 const QString &text, const std::optional<QString> &error, bool autofocus,
                                 QWidget *parent)
    : PillFieldBase(label, placeholder, text, error, autofocus, parent)
{
    input()->setEchoMode(QLineEdit::Password);
    input()->setContextMenuPolicy(Qt::NoContextMenu);
    input()->setDragEnabled(false);
    input()->installEventFilter(this);
    // Whatever gives the text to an X selection (a line edit copies a
    // selection made with the mouse to PRIMARY when its text is shown), the
    // selection is taken back before the event that set it returns, so the
    // owner never serves a request for it.
    QClipboard *clipboard = QGuiApplication::clipboard();
    connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) { withdrawFromSelection(mode); });
    m_toggle = new RevealToggle(input()->parentWidget());
    rowLayout()->addWidget(m_toggle, 0, Qt::AlignVCenter);
    connect(m_toggle, &QAbstractButton::clicked, this, &PillSecureField::flipReveal);
    applyAppearance();
}

void PillSecureField::flipReveal()
{
    // One input whose echo mode changes: the text, the cursor and the focus
    // stay where they are.
    m_revealed = !m_revealed;
    setShown(m_revealed);
    m_toggle->setRevealed(m_revealed);
}

void PillSecureField::setShown(bool shown)
{
    input()->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    // Shown, it is still a secret: what asks the focused field's kind (and
    // the input method) learns so from its hints.
    if (shown)
        input()->setInputMethodHints(input()->inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

void PillSecureField::withdrawFromSelection(QClipboard::Mode mode)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const bool owned = mode == QClipboard::Selection ? clipboard->ownsSelection()
                       : mode == QClipboard::Clipboard ? clipboard->ownsClipboard()
                                                        : false;
    if (!owned || !input()->hasSelectedText())
        return;
    const QMimeData *data = clipboard->mimeData(mode);
    if (data && data->hasText() && data->text() == input()->selectedText())
        clipboard->clear(mode);
}

bool PillSecureField::eventFilter(QObject *watched, QEvent *event)
{
    // A line edit gives a mouse selection of shown text to PRIMARY as the
    // button is released; masked text it keeps to itself. The release is
    // handled here with the text masked for that moment, which paints
    // nothing in between.
    if (watched == input() && event->type() == QEvent::MouseButtonRelease && m_revealed && !m_releasingMasked) {
        m_releasingMasked = true;
        setShown(false);
        QCoreApplication::sendEvent(input(), event);
        setShown(true);
        m_releasingMasked = false;
        return true;
    }
    if (watched == input() && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo)
            || key->matches(QKeySequence::Redo)) {
            key->accept();
            return true;
        }
    }
    return PillFieldBase::eventFilter(watched, event);
}

void PillSecureField::applyAppearance()
{
    PillFieldBase::applyAppearance();
    if (m_toggle)
        m_toggle->update();
}

} // namespace solvane
