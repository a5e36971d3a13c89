#include "Settings/SettingsRow.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "Settings/SettingsText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace solvane {

SettingsRow::SettingsRow(const QString &label, const std::optional<QString> &description, QWidget *trailing,
                         QWidget *parent)
    : QWidget(parent)
    , m_label(new SettingsText(label, DSFont::sf(14), DSColor::neutral950))
    , m_trailing(trailing)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(m_label);
    if (description) {
        m_description = new SettingsText(*description, DSFont::sf(12), DSColor::neutral500);
        m_description->setWordWrap(true);
        texts->addWidget(m_description);
    }
    row->addLayout(texts, 1);
    row->addSpacing(16);
    if (m_trailing) {
        // A control is named after its row. A text keeps its own words as
        // its name, which is what a screen reader reads out, and says which
        // row it belongs to in its description.
        if (qobject_cast<QLabel *>(m_trailing)) {
            if (m_trailing->accessibleDescription().isEmpty())
                m_trailing->setAccessibleDescription(label);
        } else if (m_trailing->accessibleName().isEmpty()) {
            m_trailing->setAccessibleName(label);
            // The control that takes the focus for it (a drop-down's field)
            // is what a screen reader announces.
            if (QWidget *focused = m_trailing->focusProxy(); focused && focused->accessibleName().isEmpty())
                focused->setAccessibleName(label);
        }
        row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    }
}

QString SettingsRow::label() const
{
    return m_label->text();
}

} // namespace solvane
