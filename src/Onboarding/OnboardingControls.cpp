/*
 * Builds the onboarding pages' shared widgets, all painted with the design system's colour tokens.
 * paintCapsule fills a shape and then outlines it; the capsule button, the select field's face,
 * the allowed badge and the permission row's background all draw through it. OnboardingScreen
 * stacks a title column over a stretch and a bottom bar, all inside a window shell; the bar holds
 * an optional back button and the actions. SelectField shows its choice on a painted face and
 * opens an OptionList popup. SegmentedRow shows options as checkable chips. PermissionRow switches
 * between an Allow button, a note and an allowed badge.
 */
#include "Onboarding/OnboardingControls.h"

#include "DesignSystem/BackButton.h"
#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"
#include "DesignSystem/OptionList.h"
#include "DesignSystem/TitleBlock.h"
#include "DesignSystem/WindowShell.h"
#include "Onboarding/AuthControls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace solvane {

namespace {

// An invalid colour skips that pass, so callers pass QColor() for no fill or no outline. The
// outline is drawn with a 1-pixel pen on the rectangle DSShape::strokeRect derives for that width.
void paintCapsule(QPainter &painter, const QRectF &rect, const QColor &fill, const QColor &stroke,
                  const DSShape &shape = DSShape::capsule())
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPath(shape.path(rect));
    }
    if (stroke.isValid()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(shape.path(DSShape::strokeRect(rect, 1)));
    }
}

// The text is shown as plain text, so it is never read as rich text; the colour is applied through
// tint().
QLabel *textLabel(const QString &text, qreal size, QFont::Weight weight, DynamicColor color)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(DSFont::sf(size, weight));
    tint(label, color);
    return label;
}

// A capsule button with a text face: fill, outline and ink are tokens.
class CapsuleButton final : public ShapeButton
{
public:
    // An unset fill or stroke paints nothing for that pass.
    struct Look
    {
        std::optional<DynamicColor> fill;
        std::optional<DynamicColor> stroke;
        DynamicColor ink = DSColor::neutral950;
        qreal fontSize = 13;
        QFont::Weight weight = QFont::Normal;
        int padding = 12;
        int height = 32;
        bool leftAligned = false;
        std::optional<QString> trailingCheck; // drawn at the right when set
    };

    CapsuleButton(const QString &title, Look look, std::function<void()> action, QWidget *parent = nullptr)
        : ShapeButton(std::move(action), parent)
        , m_look(std::move(look))
    {
        setText(title);
        setFont(DSFont::sf(m_look.fontSize, m_look.weight));
        setFixedHeight(m_look.height);
    }

    // Only repaints: the font and fixed height set in the constructor keep their first values.
    void setLook(Look look)
    {
        m_look = std::move(look);
        update();
    }
    const Look &look() const { return m_look; }

    QSize sizeHint() const override
    {
        // Text width plus the padding on both sides plus one pixel. For example, 40 px of text
        // with padding 12 gives 65 × 32.
        return QSize(fontMetrics().horizontalAdvance(text()) + 2 * m_look.padding + 1, m_look.height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF area = rect();
        paintCapsule(painter, area, m_look.fill ? m_look.fill->resolve(this) : QColor(),
                     m_look.stroke ? m_look.stroke->resolve(this) : QColor());
        painter.setPen(m_look.ink.resolve(this));
        painter.setFont(font());
        // The text is inset by the padding on both sides; a trailing check is drawn at the right
        // edge of the same rectangle.
        const QRectF textRect = area.adjusted(m_look.padding, 0, -m_look.padding, 0);
        painter.drawText(textRect, (m_look.leftAligned ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter, text());
        if (m_look.trailingCheck) {
            painter.setFont(DSFont::sf(12));
            painter.drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, *m_look.trailingCheck);
        }
    }

private:
    Look m_look;
};

// The mark drawn at the right of the allowed badge.
const QString checkmark = QStringLiteral("✓");

} // namespace

// OnboardingScreen -----------------------------------------------------------

OnboardingScreen::OnboardingScreen(const QString &title, const std::optional<QString> &subtitle, qreal titleSize,
                                   std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , m_hasBack(bool(onBack))
{
    auto *body = new QWidget;
    // Takes the whole page, so that the bottom bar sits at the bottom.
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *stack = new QVBoxLayout(body);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(0);

    auto *top = new QWidget;
    m_column = new QVBoxLayout(top);
    m_column->setContentsMargins(0, 0, 0, 0);
    // addContent() appends to this column, so each content widget sits 44 px below the one before
    // it, starting with the title block.
    m_column->setSpacing(44);
    m_column->addWidget(new TitleBlock(title, subtitle, titleSize, 14), 0, Qt::AlignHCenter);
    stack->addWidget(top);
    // The stretch pushes the bar to the bottom of the body.
    stack->addStretch(1);

    auto *bar = new QWidget;
    m_bar = new QHBoxLayout(bar);
    m_bar->setContentsMargins(0, 0, 0, 0);
    m_bar->setSpacing(8);
    // A back button appears only when a handler is given; m_hasBack records the same fact.
    if (onBack) {
        auto *back = new BackButton(std::move(onBack));
        back->setObjectName(QStringLiteral("backButton"));
        back->setAccessibleName(QStringLiteral("Back"));
        m_bar->addWidget(back, 0, Qt::AlignVCenter);
    }
    // Actions added later come after this stretch, so they line up at the right.
    m_bar->addStretch(1);
    stack->addWidget(bar);

    m_shell = new WindowShell(body);
    // An empty alignment lets the shell's layout give the body all its room, in line with its
    // Expanding policy.
    m_shell->layout()->setAlignment(body, {});
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_shell);
}

void OnboardingScreen::addContent(QWidget *widget, Qt::Alignment alignment)
{
    // Appended below the title and any earlier content.
    m_column->addWidget(widget, 0, alignment);
}

void OnboardingScreen::addAction(QWidget *widget)
{
    m_bar->addWidget(widget, 0, Qt::AlignVCenter);
}

// SelectField ----------------------------------------------------------------

class SelectField::Face final : public ShapeButton
{
public:
    // A click toggles the popup through the field; the face is parented to the field.
    Face(SelectField *field)
        : ShapeButton([field] { field->isOpen() ? field->close() : field->open(); }, field)
        , m_field(field)
    {
        setFixedHeight(36);
        setFont(DSFont::sf(13));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The width is a preference only; the Expanding policy lets the face grow with the row.
    QSize sizeHint() const override { return QSize(350, 36); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintCapsule(painter, rect(), DSColor::neutral100.resolve(this), DSColor::neutral200.resolve(this));
        const auto &selection = m_field->selection();
        painter.setFont(font());
        // The placeholder uses the lighter token when nothing is selected.
        painter.setPen((selection ? DSColor::neutral950 : DSColor::neutral500).resolve(this));
        const QRectF inner = QRectF(rect()).adjusted(16, 0, -16, 0);
        // 20 px on the right are kept free for the chevron, and long text is elided to fit the
        // remaining width.
        painter.drawText(inner.adjusted(0, 0, -20, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(selection.value_or(m_field->m_placeholder), Qt::ElideRight,
                                                  int(inner.width()) - 20));
        // The chevron.
        painter.setPen(QPen(DSColor::neutral500.resolve(this), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The chevron is a V, 8 px wide and 4 px tall, centred 5 px inside the text inset.
        const QPointF c(inner.right() - 5, inner.center().y());
        painter.drawPolyline(QPolygonF({c + QPointF(-4, -2), c + QPointF(0, 2), c + QPointF(4, -2)}));
    }

private:
    SelectField *m_field;
};

SelectField::SelectField(const std::optional<QString> &label, const QString &placeholder, QStringList options,
                         QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_placeholder(placeholder)
    , m_options(std::move(options))
    , m_face(new Face(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (label)
        layout->addWidget(textLabel(*label, 13, QFont::Medium, DSColor::neutral950));
    layout->addWidget(m_face);
    // The accessible name is the label, or the placeholder without one; updateFace() keeps the
    // description on the current selection.
    m_face->setAccessibleName(label.value_or(placeholder));
    updateFace();
}

SelectField::~SelectField()
{
    // Deleted here if it still exists; data() is null once the list is gone.
    delete m_popup.data();
}

void SelectField::updateFace()
{
    m_face->setAccessibleDescription(m_selection.value_or(m_placeholder));
    m_face->update();
}

void SelectField::setSelection(const std::optional<QString> &selection)
{
    // Equal values do nothing; otherwise an open list is closed and rebuilt, so it shows the new
    // selection.
    if (m_selection == selection)
        return;
    m_selection = selection;
    updateFace();
    if (m_popup) {
        close();
        open();
    }
}

void SelectField::setOptions(const QStringList &options)
{
    if (m_options == options)
        return;
    // Same as setSelection(): an open list is rebuilt with the new options.
    m_options = options;
    if (m_popup) {
        close();
        open();
    }
}

void SelectField::open()
{
    // Only one popup exists at a time.
    if (m_popup)
        return;
    auto *list = new OptionList(m_face, m_options, m_selection);
    list->setAccessibleName(m_label.value_or(m_placeholder));
    // m_popup is cleared before emitting, so a slot that calls open() builds a new list.
    connect(list, &OptionList::chosen, this, [this](const QString &option) {
        m_popup = nullptr;
        emit chosen(option);
    });
    // When the list reports a dismissal, the field only forgets it.
    connect(list, &OptionList::dismissed, this, [this] { m_popup = nullptr; });
    m_popup = list;
    list->popUp();
}

void SelectField::close()
{
    // The pointer is cleared before dismiss(), so the field already counts as closed while the
    // list reacts.
    if (auto *list = qobject_cast<OptionList *>(m_popup.data())) {
        m_popup = nullptr;
        list->dismiss();
    }
}

void SelectField::choose(const QString &option)
{
    // If the list is open and has a row for this option, clicking that row takes the same path as
    // a user's choice. Otherwise the popup closes and chosen is emitted directly, even for an
    // option not in the list.
    if (auto *list = qobject_cast<OptionList *>(m_popup.data()); list && list->row(option)) {
        list->row(option)->click();
        return;
    }
    close();
    emit chosen(option);
}

// SegmentedRow -----------------------------------------------------------------

SegmentedRow::SegmentedRow(const QString &label, QStringList options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(textLabel(label, 13, QFont::Normal, DSColor::neutral950));
    layout->addStretch(1);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(4);
    for (const QString &option : m_options) {
        CapsuleButton::Look look;
        look.fill = DSColor::neutral100;
        look.stroke = DSColor::neutral200;
        // A chip only emits its option; the caller applies the choice with setSelection().
        auto *chip = new CapsuleButton(option, look, [this, option] { emit chosen(option); });
        chip->setAccessibleName(option);
        chip->setAccessibleDescription(label);
        chip->setCheckable(true);
        m_chips.append(chip);
        chips->addWidget(chip);
    }
    layout->addLayout(chips);
}

QAbstractButton *SegmentedRow::chip(const QString &option) const
{
    // m_chips is built in the same order as m_options, so the index matches; an unknown option
    // gives null.
    const int index = int(m_options.indexOf(option));
    return index < 0 ? nullptr : m_chips.at(index);
}

void SegmentedRow::setSelection(const std::optional<QString> &selection)
{
    m_selection = selection;
    for (int i = 0; i < m_chips.size(); ++i) {
        auto *chip = static_cast<CapsuleButton *>(m_chips.at(i));
        CapsuleButton::Look look = chip->look();
        // nullopt, or a value not among the options, selects no chip.
        const bool selected = selection == m_options.at(i);
        // Only the outline changes: dark for the selected chip, light for the others.
        look.stroke = selected ? DSColor::neutral950 : DSColor::neutral200;
        chip->setLook(look);
        chip->setChecked(selected);
    }
}

// PermissionRow ------------------------------------------------------------------

namespace {

class AllowedBadge final : public QWidget
{
public:
    AllowedBadge()
    {
        setFixedHeight(32);
        setFont(DSFont::sf(13, QFont::Medium));
        setAccessibleName(QStringLiteral("Allowed"));
    }
    QSize sizeHint() const override
    {
        // The text advance plus a fixed 52 px, at the same 32 px height as the Allow button.
        return QSize(fontMetrics().horizontalAdvance(QStringLiteral("Allowed")) + 8 + 12 + 32, 32);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintCapsule(painter, rect(), DSColor::neutral100.resolve(this), DSColor::neutral200.resolve(this));
        painter.setPen(DSColor::neutral950.resolve(this));
        painter.setFont(font());
        // The word sits at the left and the check at the right of the same rectangle, inset 16 px
        // on each side.
        const QRectF inner = QRectF(rect()).adjusted(16, 0, -16, 0);
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Allowed"));
        painter.setFont(DSFont::sf(12, QFont::Medium));
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, checkmark);
    }
};

} // namespace

PermissionRow::PermissionRow(const QString &heading, const QString &sub, std::function<void()> onAllow,
                             QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(72);
    setAccessibleName(heading);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The stretches above and below the two lines centre them vertically in the 72 px row.
    texts->addStretch(1);
    texts->addWidget(textLabel(heading, 14, QFont::DemiBold, DSColor::neutral950));
    auto *subLine = textLabel(sub, 13, QFont::Normal, DSColor::neutral700);
    subLine->setWordWrap(true);
    texts->addWidget(subLine);
    texts->addStretch(1);
    layout->addLayout(texts, 1);
    layout->addStretch(1);
    CapsuleButton::Look look;
    look.fill = DSColor::neutral950;
    look.ink = DSColor::neutral50;
    look.weight = QFont::Medium;
    m_allow = new CapsuleButton(QStringLiteral("Allow"), look, std::move(onAllow));
    m_allow->setAccessibleName(QStringLiteral("Allow"));
    m_allow->setAccessibleDescription(heading);
    m_badge = new AllowedBadge;
    // The widths are fixed at their hints, so neither control grows with the row's spare room.
    m_allow->setFixedWidth(m_allow->sizeHint().width());
    m_badge->setFixedWidth(m_badge->sizeHint().width());
    m_note = textLabel(QString(), 13, QFont::Medium, DSColor::neutral700);
    m_note->setObjectName(QStringLiteral("permissionNote"));
    // About as wide as the button it stands in for, so the heading keeps its room.
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The note is at least 100 px wide; for example, an Allow button 70 px wide still gives the
    // note 100 px.
    m_note->setFixedWidth(std::max(m_allow->width(), 100));
    layout->addWidget(m_allow);
    layout->addWidget(m_badge);
    layout->addWidget(m_note);
    // Sets the first visibility: the Allow button is shown, and the badge and the still-empty note
    // are hidden.
    setGranted(false);
}

void PermissionRow::setGranted(bool granted)
{
    m_granted = granted;
    applyVisibility();
}

void PermissionRow::setNote(const QString &note)
{
    // Unchanged text skips the visibility pass.
    if (m_note->text() == note)
        return;
    m_note->setText(note);
    applyVisibility();
}

void PermissionRow::applyVisibility()
{
    // Exactly one control shows. When granted, only the badge shows. When not granted and a note
    // is set, only the note shows. Otherwise only Allow shows. A note set while granted stays
    // hidden until granted turns false.
    const bool noted = !m_granted && !m_note->text().isEmpty();
    m_allow->setVisible(!m_granted && !noted);
    m_badge->setVisible(m_granted);
    m_note->setVisible(noted);
}

void PermissionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The background is a rounded rectangle with radius 16, drawn through the same helper as the
    // capsules.
    paintCapsule(painter, rect(), DSColor::neutral50.resolve(this), DSColor::neutral200.resolve(this),
                 DSShape::roundedRect(16));
}

} // namespace solvane

namespace solvane {
QWidget *SelectField::face() const
{
    // The painted button that toggles the popup.
    return m_face;
}
} // namespace solvane
