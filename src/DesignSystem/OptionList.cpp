#include "DesignSystem/OptionList.h"

#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"
#include "DesignSystem/ShapeButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace solvane {

namespace {

const QString checkmark = QStringLiteral("✓");

// One option. Every row paints its whole rectangle, so nothing behind it
// shows through, whether or not the window can be translucent.
class OptionRow final : public ShapeButton
{
public:
    OptionRow(const QString &title, bool selected, std::function<void()> action)
        : ShapeButton(std::move(action), nullptr)
        , m_selected(selected)
    {
        setText(title);
        setFont(DSFont::sf(14));
        setFixedHeight(OptionList::rowHeight);
        setAttribute(Qt::WA_Hover, true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (selected)
            setAccessibleDescription(QStringLiteral("Selected"));
    }

    void setCurrent(bool current)
    {
        if (current == m_current)
            return;
        m_current = current;
        update();
    }

    DSShape hitShape() const override { return DSShape::roundedRect(0); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), DSColor::neutral0.resolve(this));
        // The pointer lights a row by making it current (see below).
        const bool lit = m_current;
        if (m_selected || lit) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush((m_selected ? DSColor::neutral200 : DSColor::hoverFill).resolve(this));
            painter.drawPath(DSShape::capsule().path(rect()));
        }
        painter.setPen(DSColor::neutral950.resolve(this));
        painter.setFont(font());
        const QRectF inner = QRectF(rect()).adjusted(16, 0, -16, 0);
        const int checkRoom = m_selected ? 20 : 0;
        painter.drawText(inner.adjusted(0, 0, -checkRoom, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, int(inner.width()) - checkRoom));
        if (m_selected) {
            painter.setFont(DSFont::sf(12));
            painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, checkmark);
        }
    }

private:
    bool m_selected;
    bool m_current = false;
};

} // namespace

OptionList::OptionList(QWidget *anchor, const QStringList &options, const std::optional<QString> &selected, int width)
    // A tool window rather than a popup: popups are left out of the
    // accessibility tree, and screen readers must reach the options.
    : QWidget(anchor, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_anchor(anchor)
    , m_options(options)
    , m_selected(selected)
    , m_width(width > 0 ? width : (anchor ? anchor->width() : 280))
    // The control's window is translucent only where a compositor shows it
    // so; without one, transparent pixels would show black.
    , m_translucent(anchor && anchor->window()->testAttribute(Qt::WA_TranslucentBackground))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground, m_translucent);
    setObjectName(QStringLiteral("optionList"));
    setFocusPolicy(Qt::StrongFocus);
    if (anchor) {
        setAccessibleName(anchor->accessibleName());
        // A window of its own: it takes the control's appearance explicitly.
        setPalette(DSAppearance::palette(DSAppearance::of(anchor)));
    }

    auto *content = new QWidget;
    content->setAutoFillBackground(true);
    content->setBackgroundRole(QPalette::Base);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(rowSpacing);
    for (int i = 0; i < options.size(); ++i) {
        const QString option = options.at(i);
        auto *row = new OptionRow(option, selected == option, [this, option] { finish(option, true); });
        row->installEventFilter(this);
        m_rows.append(row);
        column->addWidget(row);
    }
    column->addStretch(1);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(true);
    m_scroll->viewport()->setBackgroundRole(QPalette::Base);
    m_scroll->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(inset, inset, inset, inset);
    outer->addWidget(m_scroll);

    // The keyboard starts on the selected option, else on the first one, so
    // Return right away picks what the list shows lit.
    m_current = selected ? int(options.indexOf(*selected)) : -1;
    if (m_current < 0 && !options.isEmpty())
        m_current = 0;
    if (m_current >= 0)
        static_cast<OptionRow *>(m_rows.at(m_current))->setCurrent(true);
}

OptionList::~OptionList()
{
    qApp->removeEventFilter(this);
}

int OptionList::contentHeight() const
{
    const int rows = int(m_rows.size());
    return 2 * inset + rows * rowHeight + std::max(0, rows - 1) * rowSpacing;
}

std::pair<QRect, bool> OptionList::placement(const QRect &anchor, int width, int contentHeight,
                                             const QRect &available)
{
    const int below = available.bottom() - anchor.bottom() - gap;
    const int above = anchor.top() - available.top() - gap;
    // Never smaller than one row with its inset, even on a tiny screen.
    const int least = rowHeight + 2 * inset;
    const bool upward = contentHeight > below && above > below;
    const int room = std::max(upward ? above : below, least);
    const int height = std::min(contentHeight, room);
    int x = anchor.left();
    x = std::min(x, available.right() + 1 - width);
    x = std::max(x, available.left());
    const int y = upward ? anchor.top() - gap - height : anchor.bottom() + 1 + gap;
    return {QRect(x, y, width, height), upward};
}

void OptionList::popUp()
{
    QRect anchorRect(0, 0, m_width, 0);
    // The control's own screen, which Qt knows of the widget; without a
    // control, the screen of the list itself (the primary one until shown).
    QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 800);
    if (m_anchor) {
        anchorRect = QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
        if (QScreen *screen = m_anchor->screen())
            available = screen->availableGeometry();
    }
    const auto [geometry, upward] = placement(anchorRect, m_width, contentHeight(), available);
    m_upward = upward;
    setFixedSize(geometry.size());
    move(geometry.topLeft());
    if (m_current >= 0)
        m_scroll->ensureWidgetVisible(m_rows.at(m_current), 0, 0);
    qApp->installEventFilter(this);
    show();
    raise();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
}

void OptionList::dismiss()
{
    finish(std::nullopt, isActiveWindow());
}

QAbstractButton *OptionList::row(const QString &option) const
{
    const int index = int(m_options.indexOf(option));
    return index < 0 ? nullptr : m_rows.at(index);
}

void OptionList::finish(const std::optional<QString> &choice, bool returnFocus)
{
    if (m_finished)
        return;
    m_finished = true;
    qApp->removeEventFilter(this);
    // A window manager gives the focus of a window that closes to one of its
    // own choosing, and some never choose a window left off the taskbar, as
    // ours are: the control's window asks for the focus back before the
    // list goes, so the keyboard stays where the user was.
    if (returnFocus)
        giveFocusBack(m_anchor);
    close();
    if (choice)
        emit chosen(*choice);
    else
        emit dismissed();
}

void OptionList::setCurrent(int index)
{
    if (index < 0 || index >= m_rows.size() || index == m_current)
        return;
    if (m_current >= 0)
        static_cast<OptionRow *>(m_rows.at(m_current))->setCurrent(false);
    m_current = index;
    static_cast<OptionRow *>(m_rows.at(index))->setCurrent(true);
    m_scroll->ensureWidgetVisible(m_rows.at(index), 0, 0);
}

void OptionList::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor fill = DSColor::neutral0.resolve(this);
    const QColor edge = DSColor::neutral200.resolve(this);
    if (m_translucent) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(fill);
        painter.drawPath(DSShape::roundedRect(cornerRadius).path(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    } else {
        // Square and opaque: every pixel of the window is painted.
        painter.fillRect(rect(), fill);
        painter.setPen(edge);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

bool OptionList::event(QEvent *event)
{
    // The keys the list answers are its own, before any shortcut of the
    // control's window: Escape closes the list, not what the window's
    // Escape would close.
    if (event->type() == QEvent::ShortcutOverride) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void OptionList::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        finish(std::nullopt, true);
        return;
    case Qt::Key_Home:
        setCurrent(0);
        return;
    case Qt::Key_End:
        setCurrent(int(m_rows.size()) - 1);
        return;
    case Qt::Key_Down:
        setCurrent(m_current < 0 ? 0 : m_current + 1);
        return;
    case Qt::Key_Up:
        setCurrent(m_current < 0 ? int(m_rows.size()) - 1 : m_current - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_current >= 0)
            finish(m_options.at(m_current), true);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool OptionList::eventFilter(QObject *watched, QEvent *event)
{
    if (m_finished)
        return false;
    switch (event->type()) {
    case QEvent::HoverMove:
        // The pointer and the keyboard share one highlight. Only a pointer
        // that moves takes it: one the list opened under does not, or the
        // keys would start wherever it happened to rest.
        if (int index = int(m_rows.indexOf(qobject_cast<QAbstractButton *>(watched))); index >= 0)
            setCurrent(index);
        break;
    case QEvent::MouseButtonPress: {
        auto *widget = qobject_cast<QWidget *>(watched);
        // The control toggles the list itself.
        const bool onAnchor = m_anchor && widget && (widget == m_anchor || m_anchor->isAncestorOf(widget));
        // A press in the control's own window keeps the keyboard there; one
        // in another window of ours leaves it to that window.
        if (widget && widget->window() != this && !onAnchor)
            finish(std::nullopt, m_anchor && widget->window() == m_anchor->window());
        break;
    }
    case QEvent::KeyPress:
        if (watched != this && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            finish(std::nullopt, true);
            return true;
        }
        break;
    case QEvent::Hide:
        // The control going out of sight in any way (its window, the layer or
        // page it lies on) takes its list with it.
        if (auto *widget = qobject_cast<QWidget *>(watched);
            m_anchor && widget && (widget == m_anchor || widget->isAncestorOf(m_anchor)))
            finish(std::nullopt, false);
        break;
    default:
        break;
    }
    return false;
}

} // namespace solvane
