#include "Settings/SettingsSelect.h"

#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"
#include "DesignSystem/ShapeButton.h"
#include "Platform/DesktopEffects/CompositorStatus.h"
#include "Settings/SettingsSymbols.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace solvane {

namespace {

constexpr int listWidth = 260;
constexpr qreal listRadius = 18;

class Face final : public ShapeButton
{
public:
    Face(SettingsSelect *owner)
        : ShapeButton([owner] { owner->toggle(); }, owner)
        , m_owner(owner)
    {
        setCursor(Qt::PointingHandCursor);
        setFont(DSFont::sf(13));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintCapsule(p, QRectF(rect()), DSColor::neutral100.resolve(this), DSColor::neutral200.resolve(this));
        const QRectF inner = QRectF(rect()).adjusted(16, 0, -16, 0);
        const QRectF chevron(inner.right() - 12, inner.center().y() - 6, 12, 12);
        p.setFont(font());
        p.setPen(m_owner->valueColor());
        const QRectF textRect(inner.left(), inner.top(), inner.width() - 12 - 8, inner.height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(m_owner->valueText(), Qt::ElideRight, int(textRect.width())));
        SettingsSymbols::stroke(p, SettingsSymbols::chevronDown(chevron.adjusted(1, 1, -1, -1)),
                                DSColor::neutral500.resolve(this), 1.4);
    }

private:
    SettingsSelect *m_owner;
};

class Row final : public ShapeButton
{
public:
    Row(const QString &option, bool marked, std::function<void()> action, QWidget *parent)
        : ShapeButton(std::move(action), parent)
        , m_marked(marked)
    {
        setText(option);
        setFont(DSFont::sf(14));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(36);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCheckable(true);
        setChecked(marked);
    }

    DSShape hitShape() const override { return DSShape::roundedRect(0); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (m_marked)
            paintCapsule(p, QRectF(rect()), DSColor::neutral200.resolve(this));
        const QRectF inner = QRectF(rect()).adjusted(16, 0, -16, 0);
        const QColor ink = DSColor::neutral950.resolve(this);
        p.setFont(font());
        p.setPen(ink);
        const qreal textWidth = inner.width() - (m_marked ? 12 + 8 : 0);
        p.drawText(QRectF(inner.left(), inner.top(), textWidth, inner.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, int(textWidth)));
        if (m_marked) {
            const QRectF mark(inner.right() - 12, inner.center().y() - 6, 12, 12);
            SettingsSymbols::stroke(p, SettingsSymbols::checkmark(mark.adjusted(1, 1, -1, -1)), ink, 1.5);
        }
    }

private:
    bool m_marked;
};

// The list's panel: rounded where a compositor can show the corners, square
// and opaque where it cannot.
class ListPanel final : public QWidget
{
public:
    explicit ListPanel(QWidget *owner)
        : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
        , m_rounded(CompositorStatus::system().isCompositing())
    {
        if (m_rounded)
            setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const DSShape shape = DSShape::roundedRect(m_rounded ? listRadius : 0);
        const QRectF r = QRectF(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(DSColor::neutral0.resolve(this));
        p.drawPath(shape.path(r));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(DSColor::neutral200.resolve(this), 1));
        p.drawPath(shape.path(DSShape::strokeRect(r, 1)));
    }

private:
    bool m_rounded;
};

} // namespace

SettingsSelect::SettingsSelect(const QString &placeholder, SettingsBinding<std::optional<QString>> selection,
                               QStringList options, QWidget *parent)
    : QWidget(parent)
    , m_placeholder(placeholder)
    , m_selection(std::move(selection))
    , m_options(std::move(options))
    , m_face(new Face(this))
{
    setFixedSize(sizeHint());
    m_face->setGeometry(rect());
    setFocusProxy(m_face);
    refresh();
}

SettingsSelect::~SettingsSelect()
{
    if (m_list) {
        qApp->removeEventFilter(this);
        delete m_list.data();
    }
}

QString SettingsSelect::valueText() const
{
    return m_selection.value().value_or(m_placeholder);
}

QColor SettingsSelect::valueColor() const
{
    return m_selection.value() ? DSColor::neutral950.resolve(this) : DSColor::neutral500.resolve(this);
}

bool SettingsSelect::isMarked(const QString &option) const
{
    const auto selection = m_selection.value();
    return selection && *selection == option;
}

void SettingsSelect::refresh()
{
    m_face->setAccessibleDescription(valueText());
    m_face->update();
}

QList<QAbstractButton *> SettingsSelect::rows() const
{
    if (!m_list)
        return {};
    return m_list->findChildren<QAbstractButton *>();
}

void SettingsSelect::toggle()
{
    if (isOpen())
        close();
    else
        open();
}

void SettingsSelect::open()
{
    if (m_list)
        return;
    auto *panel = new ListPanel(this);
    panel->setAccessibleName(accessibleName().isEmpty() ? m_placeholder : accessibleName());
    // A window of its own: it takes the field's appearance explicitly.
    panel->setPalette(DSAppearance::palette(DSAppearance::of(this)));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    for (const QString &option : m_options)
        column->addWidget(new Row(option, isMarked(option), [this, option] { choose(option); }, panel));
    panel->setFixedWidth(listWidth);
    panel->setFixedHeight(qMax(16, 16 + int(m_options.size()) * 36 + int(qMax<qsizetype>(0, m_options.size() - 1)) * 4));
    // Below the field, centred on it, kept on the field's screen.
    QPoint at = mapToGlobal(QPoint((width() - listWidth) / 2, height() + 6));
    if (QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - listWidth)));
        if (at.y() + panel->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, -6 - panel->height())).y());
    }
    panel->move(at);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    m_list = panel;
    qApp->installEventFilter(this);
    panel->show();
}

void SettingsSelect::close()
{
    if (QWidget *panel = m_list) {
        m_list = nullptr;
        qApp->removeEventFilter(this);
        panel->close();
    }
}

void SettingsSelect::choose(const QString &option)
{
    m_selection.write(option);
    close();
    refresh();
}

bool SettingsSelect::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_list)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *widget = qobject_cast<QWidget *>(watched);
        // The field toggles the list itself.
        if (widget && widget->window() != m_list.data() && widget != m_face && !m_face->isAncestorOf(widget))
            close();
        break;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        break;
    case QEvent::Hide:
        if (watched == window())
            close();
        break;
    default:
        break;
    }
    return false;
}

} // namespace solvane
