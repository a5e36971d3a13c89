/*
 * Small widgets and helpers for the authentication pages: a divider with a label between two
 * hairlines, a flat text link that paints itself, an error label driven by an AuthPhase, a back
 * button pinned to a page's bottom-left corner, and a helper that keeps a widget's palette in step
 * with a DynamicColor. The pinned button and the tint are event filters parented to the widget
 * they watch, so each is deleted with that widget and re-applies itself when the relevant events
 * arrive.
 */
#include "Onboarding/AuthControls.h"

#include "DesignSystem/BackButton.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/ShapeButton.h"
#include "DesignSystem/WindowShell.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QFrame>
#include <QHBoxLayout>
#include <QResizeEvent>

namespace solvane {

namespace {

class Hairline final : public QWidget
{
public:
    Hairline()
    {
        // One pixel tall with expanding width; in a row it stretches to fill the space beside the
        // label.
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Resolved on every paint, so an appearance change shows at the next repaint.
        p.fillRect(rect(), DSColor::neutral200.resolve(this));
    }
};

// Keeps the back button in the bottom-left corner of the page's content area.
class CornerKeeper final : public QObject
{
public:
    // Parented to the page, so it is deleted with the page; it places the button once at once and
    // again on each event the filter watches.
    CornerKeeper(WindowShell *page, QWidget *button)
        : QObject(page)
        , m_button(button)
    {
        page->installEventFilter(this);
        place(page);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // LayoutRequest is watched as well, so a change of the content area from the layout moves
        // the button. Returning false leaves every event for the page to handle as usual.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
            place(static_cast<WindowShell *>(watched));
        return false;
    }

private:
    void place(WindowShell *page)
    {
        m_button->adjustSize();
        const QRect area = page->contentArea();
        // QRect::bottom() is top + height - 1, hence the + 1. Example: area top 0, height 500
        // gives bottom 499, so a button 30 tall goes to y 470.
        m_button->move(area.left(), area.bottom() + 1 - m_button->height());
        // Raised so content added to the page later does not cover the button.
        m_button->raise();
    }
    QWidget *m_button;
};

class Tint final : public QObject
{
public:
    Tint(QWidget *widget, DynamicColor color, QPalette::ColorRole role)
        : QObject(widget)
        , m_color(color)
        , m_role(role)
    {
        // Applied once now and again on palette change, reparenting and show.
        widget->installEventFilter(this);
        apply(widget);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ParentChange:
        case QEvent::Show:
            apply(static_cast<QWidget *>(watched));
            break;
        default:
            break;
        }
        return false;
    }

private:
    void apply(QWidget *widget)
    {
        const QColor wanted = m_color.resolve(widget);
        // setPalette raises another PaletteChange, and this early return ends that round once the
        // colour matches.
        if (widget->palette().color(m_role) == wanted)
            return;
        QPalette palette = widget->palette();
        palette.setColor(m_role, wanted);
        // ButtonText is set too, whatever role was asked for.
        palette.setColor(QPalette::ButtonText, wanted);
        widget->setPalette(palette);
    }
    DynamicColor m_color;
    QPalette::ColorRole m_role;
};

} // namespace

OrDivider::OrDivider(const QString &label, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // The label has no parent until addWidget below reparents it into this widget.
    auto *text = new QLabel(label);
    text->setTextFormat(Qt::PlainText);
    text->setFont(DSFont::sf(12, QFont::Medium));
    tint(text, DSColor::textTertiary);
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(new Hairline, 1, Qt::AlignVCenter);
    row->addWidget(text, 0, Qt::AlignVCenter);
    // Both hairlines have stretch 1, so they share the width left beside the label equally.
    row->addWidget(new Hairline, 1, Qt::AlignVCenter);
    setFixedWidth(int(DSMetric::formWidth));
}

LinkButton::LinkButton(const QString &title, qreal size, DynamicColor color, std::function<void()> action,
                       QWidget *parent)
    : QPushButton(parent)
    , m_color(color)
{
    // Ampersands are doubled so the title shows literally and no mnemonic is made; title() undoes
    // this.
    setText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    setAccessibleName(title);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Focus comes only from Tab, and the button is never the window's default button.
    setFocusPolicy(Qt::TabFocus);
    setAutoDefault(false);
    setDefault(false);
    setFont(DSFont::sf(size, QFont::Medium));
    adjustSize();
    // A click with an empty action does nothing.
    connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

QColor LinkButton::inkColor() const
{
    // A disabled link draws in neutral600, whatever colour it was given.
    return isEnabled() ? m_color.resolve(this) : DSColor::neutral600.resolve(this);
}

void LinkButton::setTitle(const QString &title)
{
    const QString escaped = QString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The escaped forms are compared, so setting the same title again does nothing.
    if (escaped == text())
        return;
    setText(escaped);
    setAccessibleName(title);
    // The size hint depends on the text, so the layout must be told to ask again.
    updateGeometry();
    update();
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Two pixels are added to the text's advance and four to its height.
    return QSize(metrics.horizontalAdvance(title()) + 2, metrics.height() + 4);
}

QString LinkButton::title() const
{
    // Undoes the escaping: a title "A&&B" is stored as "A&&&&B" and read back as "A&&B".
    return QString(text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void LinkButton::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter press a link as Space does, whatever the window's
    // default button.
    if (pressOnReturn(this, event))
        return;
    QPushButton::keyPressEvent(event);
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(inkColor());
    // Drawn by hand, so QPushButton's own frame and highlight never appear.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, title());
    if (hasFocus()) {
        // The keyboard focus: a line under the title.
        const QFontMetrics metrics(font());
        const int width = metrics.horizontalAdvance(title());
        // The focus line sits below the text, half an ascent plus 2 pixels under the centre.
        const int y = rect().center().y() + metrics.ascent() / 2 + 2;
        painter.drawLine(rect().center().x() - width / 2, y, rect().center().x() + width / 2, y);
    }
}

AuthErrorText::AuthErrorText(QWidget *parent)
    : QLabel(parent)
{
    // Plain text, so a message is never read as rich text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setFont(DSFont::sf(12));
    setFixedWidth(int(DSMetric::formWidth));
    tint(this, DSColor::errorText);
    // Stays hidden until setPhase gives it an error.
    setVisible(false);
}

QSize AuthErrorText::sizeHint() const
{
    const int width = int(DSMetric::formWidth);
    // The height is the word-wrapped height at the fixed form width, so a long message gets enough
    // lines.
    return {width, heightForWidth(width)};
}

void AuthErrorText::setPhase(const AuthPhase &phase)
{
    // Any phase that is not an error clears the text and hides the label.
    if (phase.isError()) {
        setText(phase.message);
        setVisible(true);
    } else {
        clear();
        setVisible(false);
    }
}

void bottomLeftBack(WindowShell *page, std::function<void()> action)
{
    // The button and its CornerKeeper are both children of the page, so they are deleted with it.
    auto *button = new BackButton(std::move(action), page);
    button->setObjectName(QStringLiteral("backButton"));
    new CornerKeeper(page, button);
}

void tint(QWidget *widget, DynamicColor color, QPalette::ColorRole role)
{
    // The Tint is owned by the widget; each call adds another filter to it.
    new Tint(widget, color, role);
}

} // namespace solvane
