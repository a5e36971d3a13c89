/*
 * A drop-down: a capsule face shows the chosen value or the placeholder next to a chevron, and a
 * click on it opens or closes an OptionList pop-up. m_list holds the open list. The list's chosen
 * and dismissed signals clear it, and close clears it before dismissing, so isOpen, open and
 * toggle see a list as open only while one is up. A choice is written through the selection
 * binding, and refresh then updates the face's description and repaints it. The destructor closes
 * any open list.
 */
#include "Settings/SettingsSelect.h"

#include "DesignSystem/DSAppearance.h"
#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"
#include "DesignSystem/OptionList.h"
#include "DesignSystem/ShapeButton.h"
#include "Settings/SettingsSymbols.h"

#include <QPainter>

namespace solvane {

namespace {

// The pop-up is 260 px wide, whatever the face's width.
constexpr int listWidth = 260;

class Face final : public ShapeButton
{
public:
    // The face fills the whole select and takes its focus; a click calls toggle.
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
        // 16 px inset on each side, with a 12 px chevron at the right end and an 8 px gap before
        // it. On a 200 px face the inner area is 168 px and the text gets 168 − 20 = 148 px.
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

} // namespace

SettingsSelect::SettingsSelect(const QString &placeholder, SettingsBinding<std::optional<QString>> selection,
                               QStringList options, QWidget *parent)
    : QWidget(parent)
    , m_placeholder(placeholder)
    , m_selection(std::move(selection))
    , m_options(std::move(options))
    , m_face(new Face(this))
{
    // The face gets the select's whole rect, and focus given to the select goes to the face, which
    // is also where SettingsRow puts the row's name.
    setFixedSize(sizeHint());
    m_face->setGeometry(rect());
    setFocusProxy(m_face);
    refresh();
}

SettingsSelect::~SettingsSelect()
{
    // An open list is dismissed along with the select.
    close();
}

QString SettingsSelect::valueText() const
{
    // The placeholder stands in when nothing is chosen, and valueColor greys it.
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
    // The description carries the current value, so a screen reader reads it after the row's name.
    m_face->setAccessibleDescription(valueText());
    m_face->update();
}

QList<QAbstractButton *> SettingsSelect::rows() const
{
    if (!m_list)
        return {};
    // The rows are the open list's buttons; the result is empty while no list is up.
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
    // Already open: nothing happens, so only one list is up at a time.
    if (m_list)
        return;
    auto *list = new OptionList(this, m_options, m_selection.value(), listWidth);
    // The list is named like the select, or after the placeholder when the select has no name.
    list->setAccessibleName(accessibleName().isEmpty() ? m_placeholder : accessibleName());
    connect(list, &OptionList::chosen, this, [this](const QString &option) {
        // m_list is cleared first, so the select already reads as closed when the write and
        // refresh run.
        m_list = nullptr;
        m_selection.write(option);
        refresh();
    });
    connect(list, &OptionList::dismissed, this, [this] { m_list = nullptr; });
    m_list = list;
    list->popUp();
}

void SettingsSelect::close()
{
    if (auto *list = qobject_cast<OptionList *>(m_list.data())) {
        // m_list is cleared before dismiss, so the dismissed handler finds it already null.
        m_list = nullptr;
        list->dismiss();
    }
}

} // namespace solvane
