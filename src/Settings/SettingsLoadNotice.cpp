/*
 * A row with wrapping text in the error colour and a "Try again" button that runs the given retry.
 * The widget and its button both start hidden. showMessage sets the text, shows the button only
 * when asked, and shows the row; clearMessage undoes all three.
 */
#include "Settings/SettingsLoadNotice.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/TertiaryButton.h"
#include "Settings/SettingsText.h"

#include <QHBoxLayout>

namespace solvane {

SettingsLoadNotice::SettingsLoadNotice(std::function<void()> retry, QWidget *parent)
    : QWidget(parent)
    , m_text(new SettingsText(QString(), DSFont::sf(12), DSColor::errorText))
    , m_retry(new TertiaryButton(QStringLiteral("Try again"), std::move(retry)))
{
    setObjectName(QStringLiteral("settingsNotice"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(8);
    m_text->setWordWrap(true);
    // Stretch 1 gives the text the spare width to wrap in, while the button keeps its own size.
    row->addWidget(m_text, 1);
    row->addWidget(m_retry, 0, Qt::AlignVCenter);
    m_retry->setObjectName(QStringLiteral("tryAgain"));
    m_retry->hide();
    hide();
}

void SettingsLoadNotice::showMessage(const QString &message, bool retry)
{
    m_text->setText(message);
    m_retry->setVisible(retry);
    show();
}

void SettingsLoadNotice::clearMessage()
{
    m_text->clear();
    m_retry->hide();
    hide();
}

QString SettingsLoadNotice::message() const
{
    // While hidden the notice reports no message, whatever its label holds.
    return isHidden() ? QString() : m_text->text();
}

} // namespace solvane
