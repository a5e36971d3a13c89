/*
 * Builds the field icon's content: a capsule holding the glyph, a voice button and an ask button,
 * laid out by FieldIconGeometry::layout for the collapsed or expanded size. Enter and leave go to
 * onHover for the owner to widen or narrow it, and clicks go to the voice and ask callbacks. The
 * pill is also a drag handle; eventFilter moves the window and holds back the leave report during
 * a drag.
 */
#include "SidePanel/FieldIconView.h"

#include "DesignSystem/DSColor.h"
#include "SidePanel/FieldIconGeometry.h"
#include "SidePanel/FieldIconPill.h"
#include "SidePanel/GlyphButton.h"
#include "SidePanel/SidePanelImages.h"
#include "SidePanel/TextChoiceButton.h"

#include <QCursor>
#include <QMouseEvent>

namespace solvane {

FieldIconView::FieldIconView(std::function<void(bool)> onHover, std::function<void()> onVoice,
                             std::function<void()> onAsk, QWidget *parent)
    : QWidget(parent)
    , m_onHover(std::move(onHover))
{
    setObjectName(QStringLiteral("io.solvane.field-icon"));
    // Only the pill paints; the inset margin around it shows what is behind.
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::OpenHandCursor);

    m_pill = new FieldIconPill(this);
    // The pill's mouse events come through eventFilter, which drags the window.
    m_pill->installEventFilter(this);

    m_icon = new GlyphButton(SidePanelImages::glyphIcon(), QSizeF(16, 16), {DSColor::neutral950, {}, {}}, m_pill);
    // A press on the glyph then reaches the pill and starts a drag, instead of being taken by the
    // button.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_voice = new GlyphButton(SidePanelImages::voiceIcon(), QSizeF(16, 16),
                              {DSColor::neutral950, {}, DSColor::pillHover}, m_pill);
    m_voice->setToolTip(QStringLiteral("Reply with audio"));
    m_voice->setAccessibleName(QStringLiteral("Reply with audio"));
    m_voice->setCursor(Qt::PointingHandCursor);
    // Voice and ask show only while expanded; layoutControls sets their visibility.
    m_voice->hide();
    // An empty callback is allowed; the click then does nothing.
    connect(m_voice, &QAbstractButton::clicked, this, [onVoice = std::move(onVoice)] {
        if (onVoice)
            onVoice();
    });

    m_ask = new TextChoiceButton(QStringLiteral("or ask solvane..."), m_pill);
    m_ask->setToolTip(QStringLiteral("Reply with text"));
    m_ask->setAccessibleName(QStringLiteral("Reply with text"));
    m_ask->hide();
    connect(m_ask, &QAbstractButton::clicked, this, [onAsk = std::move(onAsk)] {
        if (onAsk)
            onAsk();
    });

    resize(sizeHint());
    layoutControls();
}

QSize FieldIconView::sizeHint() const
{
    return (m_expanded ? FieldIconGeometry::expandedSize : FieldIconGeometry::collapsedSize).toSize();
}

void FieldIconView::setExpanded(bool expanded)
{
    // Returns early only when both the state and the size already match, so a view resized by
    // something else gets its size back.
    if (expanded == m_expanded && size() == sizeHint())
        return;
    m_expanded = expanded;
    // Tells layouts the size hint changed before resizing.
    updateGeometry();
    resize(sizeHint());
    layoutControls();
}

void FieldIconView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void FieldIconView::layoutControls()
{
    const FieldIconGeometry::Layout l = FieldIconGeometry::layout(QSizeF(size()));
    m_pill->setGeometry(l.pill.toRect());
    m_icon->setGeometry(l.icon.toRect());
    m_voice->setGeometry(l.voice.toRect());
    m_ask->setGeometry(l.ask.toRect());
    m_icon->setVisible(!m_expanded);
    m_voice->setVisible(m_expanded);
    m_ask->setVisible(m_expanded);
}

void FieldIconView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (m_onHover)
        m_onHover(true);
}

void FieldIconView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // A drag moves the window under the pointer; that is no leaving.
    if (m_grip)
        return;
    if (m_onHover)
        m_onHover(false);
}

bool FieldIconView::eventFilter(QObject *watched, QEvent *event)
{
    // The pill itself (not its buttons) is the handle the icon is dragged by.
    // The panel never takes part in window management, so it is moved here.
    if (watched == m_pill) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                // The pointer's offset from the window's origin; each move keeps it, so the window
                // does not jump under the pointer.
                m_grip = mouse->globalPosition().toPoint() - window()->pos();
                setCursor(Qt::ClosedHandCursor);
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (m_grip && (mouse->buttons() & Qt::LeftButton)) {
                window()->move(mouse->globalPosition().toPoint() - *m_grip);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (m_grip) {
                m_grip.reset();
                setCursor(Qt::OpenHandCursor);
                // Where the button went up: the pointer may have left the icon
                // while it was dragged.
                if (!rect().contains(mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition()).toPoint()) &&
                    m_onHover)
                    m_onHover(false);
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace solvane
