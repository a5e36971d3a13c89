/*
 * Shows a row of chips, one per option, and writes the clicked chip's option through the selection
 * binding. Each chip paints itself by asking its owner for its outline colour, so the chosen chip
 * gets the dark edge without holding any state of its own. After a write, refresh sets every
 * chip's checked state from the binding's current value and repaints it.
 */
#include "Settings/SettingsSegmented.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/ShapeButton.h"

#include <QHBoxLayout>
#include <QPainter>

namespace solvane {

namespace {

// Its size follows its text: 12 px of padding on each side and 32 px of height, so a text 40 px
// wide gives a 64 × 32 chip.
class Chip final : public ShapeButton
{
public:
    Chip(const QString &option, SettingsSegmented *owner, std::function<void()> action)
        : ShapeButton(std::move(action), owner)
        , m_owner(owner)
    {
        setText(option);
        setFont(DSFont::sf(13));
        setCursor(Qt::PointingHandCursor);
        // A fixed size, so the layout never stretches a chip.
        setFixedSize(sizeHint());
    }

    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(text()) + 24, 32};
    }
    // The chosen chip's dark edge lies on its rim; the focus ring lies
    // inside it with a gap, so the two never read as one.
    qreal focusRingInset() const override { return 4; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The fill is the same for every chip; only the outline tells the chosen chip apart.
        paintCapsule(p, QRectF(rect()), DSColor::neutral100.resolve(this), m_owner->outlineColor(text()));
        p.setPen(DSColor::neutral950.resolve(this));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    SettingsSegmented *m_owner;
};

} // namespace

SettingsSegmented::SettingsSegmented(QStringList options, SettingsBinding<std::optional<QString>> selection,
                                     QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_selection(std::move(selection))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const QString &option : m_options) {
        // The option is captured by value. A click writes it even when it is already chosen, and
        // then refresh brings every chip in line with the new value.
        auto *chip = new Chip(option, this, [this, option] {
            m_selection.write(option);
            refresh();
        });
        row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    // The stretch keeps the chips packed at the leading edge.
    row->addStretch(1);
}

QList<QAbstractButton *> SettingsSegmented::chips() const
{
    // The row layout makes every chip a direct child of this widget, so only direct children are
    // collected.
    return findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
}

bool SettingsSegmented::isChosen(const QString &option) const
{
    // Read afresh from the binding on each call; an empty value means no chip is chosen.
    const auto selection = m_selection.value();
    return selection && *selection == option;
}

QColor SettingsSegmented::outlineColor(const QString &option) const
{
    return isChosen(option) ? DSColor::neutral950.resolve(this) : DSColor::neutral200.resolve(this);
}

void SettingsSegmented::refresh()
{
    for (QAbstractButton *chip : chips()) {
        // A chip's text is its option, so it is the key for the match.
        chip->setChecked(isChosen(chip->text()));
        chip->update();
    }
}

} // namespace solvane
