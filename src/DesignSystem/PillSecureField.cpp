#include "DesignSystem/PillSecureField.h"

#include "DesignSystem/RevealToggle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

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
    // Shown text that gets selected would become the X selection: take it
    // back at once.
    connect(input(), &QLineEdit::selectionChanged, this, [this] {
        if (!m_revealed)
            return;
        QTimer::singleShot(0, this, [] {
            QClipboard *clipboard = QGuiApplication::clipboard();
            if (clipboard && clipboard->supportsSelection() && clipboard->ownsSelection())
                clipboard->clear(QClipboard::Selection);
        });
    });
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
    input()->setEchoMode(m_revealed ? QLineEdit::Normal : QLineEdit::Password);
    m_toggle->setRevealed(m_revealed);
}

bool PillSecureField::eventFilter(QObject *watched, QEvent *event)
{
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
