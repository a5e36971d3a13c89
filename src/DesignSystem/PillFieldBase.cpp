/*
 * Builds a column of an optional caption, a fixed-height row holding a frameless QLineEdit, and a
 * word-wrapped error line, and paints the capsule behind the row itself. The input is the focus
 * proxy and the only holder of the text, and its textChanged and returnPressed are forwarded as
 * the field's own signals. applyAppearance pushes design colours into the children's palettes,
 * once at construction and again on every palette change. The event filter repaints on the input's
 * focus changes so the border colour follows focus. Subclasses reach the input and the row's
 * layout to add widgets beside it.
 */
#include "DesignSystem/PillFieldBase.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSMetric.h"
#include "DesignSystem/DSShape.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace solvane {

namespace {
constexpr int stackSpacing = 8;
constexpr int innerPadding = 16;

// Sets all three colour groups, so an inactive window or a disabled field keeps the design colour
// instead of the style's.
void setRole(QWidget *w, QPalette::ColorRole role, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Active, role, color);
    p.setColor(QPalette::Inactive, role, color);
    p.setColor(QPalette::Disabled, role, color);
    w->setPalette(p);
}
} // namespace

PillFieldBase::PillFieldBase(const std::optional<QString> &label, const QString &placeholder,
                             const QString &text, const std::optional<QString> &error, bool autofocus,
                             QWidget *parent)
    : QWidget(parent), m_autofocus(autofocus)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(stackSpacing);

    m_caption = new QLabel(this);
    m_caption->setFont(DSFont::sf(13, QFont::Medium));
    m_caption->setTextFormat(Qt::PlainText);
    column->addWidget(m_caption);

    // The row's geometry is what paintEvent fills as the capsule; the 16-pixel margins keep the
    // text clear of its rounded ends.
    m_row = new QWidget(this);
    m_row->setFixedHeight(int(DSMetric::inputHeight));
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(innerPadding, 0, innerPadding, 0);
    m_rowLayout->setSpacing(4);
    m_input = new QLineEdit(m_row);
    m_input->setFrame(false);
    m_input->setFont(DSFont::sf(13, QFont::Normal));
    m_input->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_input->setTextMargins(0, 0, 0, 0);
    m_input->setText(text);
    m_input->setPlaceholderText(placeholder);
    m_input->installEventFilter(this);
    // Stretch 1 lets the input take whatever width widgets added to the row later leave.
    m_rowLayout->addWidget(m_input, 1);
    column->addWidget(m_row);

    m_errorLine = new QLabel(this);
    m_errorLine->setFont(DSFont::sf(12, QFont::Normal));
    m_errorLine->setTextFormat(Qt::PlainText);
    m_errorLine->setWordWrap(true);
    m_errorLine->setContentsMargins(innerPadding, 0, innerPadding, 0);
    column->addWidget(m_errorLine);

    setFocusProxy(m_input);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Forwarded signal to signal, so owners see programmatic setText changes as well as typing.
    connect(m_input, &QLineEdit::textChanged, this, &PillFieldBase::textChanged);
    connect(m_input, &QLineEdit::returnPressed, this, &PillFieldBase::returnPressed);

    // Runs after every child exists, because setLabel, setError and applyAppearance all write to
    // the children.
    setLabel(label);
    setError(error);
    applyAppearance();
}

QString PillFieldBase::text() const
{
    return m_input->text();
}

void PillFieldBase::setText(const QString &text)
{
    // Only a different text reaches the input, so setting the current text again leaves it
    // untouched.
    if (m_input->text() != text)
        m_input->setText(text);
}

void PillFieldBase::setLabel(const std::optional<QString> &label)
{
    m_label = label;
    m_caption->setText(label.value_or(QString()));
    // A hidden caption takes no room in the column, so a field without a label starts at its
    // capsule.
    m_caption->setVisible(label.has_value());
    // Screen readers (and anything else on the accessibility bus) know the
    // input by its label.
    m_input->setAccessibleName(label.value_or(QString()));
}

QString PillFieldBase::placeholder() const
{
    return m_input->placeholderText();
}

void PillFieldBase::setPlaceholder(const QString &placeholder)
{
    m_input->setPlaceholderText(placeholder);
}

void PillFieldBase::setError(const std::optional<QString> &error)
{
    m_error = error;
    m_errorLine->setText(error.value_or(QString()));
    // An empty error still marks the border but shows no line.
    m_errorLine->setVisible(error.has_value() && !error->isEmpty());
    update();
}

bool PillFieldBase::isFocused() const
{
    return m_input->hasFocus();
}

QColor PillFieldBase::borderColor() const
{
    // The checks run in order, so an error overrides the focused colour.
    if (m_error)
        return DSColor::errorBorder.resolve(this);
    if (isFocused())
        return DSColor::neutral950.resolve(this);
    return DSColor::neutral200.resolve(this);
}

QRect PillFieldBase::inputRect() const
{
    // m_row is a direct child, so its geometry is already in this widget's coordinates.
    return m_row->geometry();
}

void PillFieldBase::applyAppearance()
{
    setRole(m_caption, QPalette::WindowText, DSColor::neutral950.resolve(this));
    setRole(m_errorLine, QPalette::WindowText, DSColor::errorText.resolve(this));
    setRole(m_input, QPalette::Text, DSColor::neutral950.resolve(this));
    setRole(m_input, QPalette::PlaceholderText, DSColor::neutral500.resolve(this));
    // Transparent base lets the painted capsule show through behind the input.
    setRole(m_input, QPalette::Base, Qt::transparent);
    update();
}

void PillFieldBase::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF row(m_row->geometry());
    p.setPen(Qt::NoPen);
    p.setBrush(DSColor::neutral100.resolve(this));
    p.drawPath(DSShape::capsule().path(row));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(borderColor(), DSMetric::border));
    // Drawn second, so the border lies over the fill.
    p.drawPath(DSShape::capsule().path(DSShape::strokeRect(row, DSMetric::border)));
}

void PillFieldBase::mousePressEvent(QMouseEvent *event)
{
    // Only the left button moves focus into the input; other buttons pass through untouched.
    if (event->button() == Qt::LeftButton)
        m_input->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void PillFieldBase::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Deferred to the next turn of the event loop, not while being shown.
    if (m_autofocus)
        QTimer::singleShot(0, m_input, [input = m_input] { input->setFocus(Qt::OtherFocusReason); });
}

void PillFieldBase::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyAppearance();
    QWidget::changeEvent(event);
}

bool PillFieldBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

} // namespace solvane
