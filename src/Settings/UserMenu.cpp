/*
 * Builds the two-row floating user menu and paints its rounded panel with a hairline. Each row is
 * a button class local to this file that tracks hover itself and draws its title in its own
 * colour. The menu's fixed size is added up from the margins, spacing and row heights, so changing
 * any of them means changing setFixedSize as well.
 */
#include "Settings/UserMenu.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/ShapeButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace solvane {

namespace {

constexpr qreal menuRadius = 28;

// One menu row: a title drawn left-aligned in a per-row colour, with a hover fill behind it.
class UserMenuRow final : public ShapeButton
{
public:
    UserMenuRow(const QString &title, DynamicColor color, int height, std::function<void()> action, QWidget *parent)
        : ShapeButton(std::move(action), parent)
        , m_color(color)
    {
        setText(title);
        setFont(DSFont::sf(14));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover, true);
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Resolved against this widget at each call; used both for painting and by UserMenu::rowColor.
    QColor color() const { return m_color.resolve(this); }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        m_hovered = true;
        update();
        ShapeButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        m_hovered = false;
        update();
        ShapeButton::leaveEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (m_hovered)
            paintCapsule(p, QRectF(rect()), DSColor::hoverFill.resolve(this));
        p.setFont(font());
        p.setPen(color());
        // 16 px side insets keep the title off the capsule's rounded ends.
        p.drawText(QRectF(rect()).adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   text());
    }

private:
    DynamicColor m_color;
    bool m_hovered = false;
};

} // namespace

UserMenu::UserMenu(std::function<void()> onSettings, std::function<void()> onLogOut, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("userMenu"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    m_settings = new UserMenuRow(QStringLiteral("Settings"), DSColor::neutral950, 40, std::move(onSettings), this);
    m_logOut = new UserMenuRow(QStringLiteral("Log out"), DSColor::destructive, 36, std::move(onLogOut), this);
    column->addWidget(m_settings);
    column->addWidget(m_logOut);
    // Must match the margins, spacing and the two row heights given above.
    setFixedSize(menuWidth, 8 + 40 + 4 + 36 + 8);
}

QColor UserMenu::rowColor(const QAbstractButton *row) const
{
    // Any button that is not one of these rows, null included, gives an invalid QColor.
    if (auto *r = dynamic_cast<const UserMenuRow *>(row))
        return r->color();
    return {};
}

void UserMenu::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // Two rows: either key goes to the other one.
        QAbstractButton *other = m_settings->hasFocus() ? m_logOut : m_settings;
        // A Tab or Backtab reason makes the change look like keyboard navigation to the row that
        // receives it.
        other->setFocus(event->key() == Qt::Key_Down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        event->accept();
        return;
    }
    // Other keys take the default handling.
    QWidget::keyPressEvent(event);
}

void UserMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Radius 28 for both the fill and the hairline, so the two outlines follow each other.
    const DSShape shape = DSShape::roundedRect(menuRadius);
    const QRectF r = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(DSColor::neutral0.resolve(this));
    p.drawPath(shape.path(r));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(DSColor::neutral200.resolve(this), 1));
    p.drawPath(shape.path(DSShape::strokeRect(r, 1)));
}

} // namespace solvane
