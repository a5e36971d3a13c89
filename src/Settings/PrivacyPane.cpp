/*
 * Builds the privacy pane as two cards: the statement with its link, and the screen-context text
 * above a box listing excluded applications. The list follows PrivacyPaneViewModel through its
 * changed signal. rebuildRows tears down every row and makes new ones from the model's list, each
 * with a remove button that calls back into the model. The add button hands the choice to the
 * caller's PickApplication and passes the chosen identifier to the model. Showing the pane loads
 * the model and starts an asynchronous read of installed applications, after which the rows are
 * rebuilt so that display names can replace identifiers.
 */
#include "Settings/PrivacyPane.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"
#include "Settings/ApplicationDirectory.h"
#include "Settings/PaneButton.h"
#include "Settings/PrivacyPaneViewModel.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsText.h"
#include "Settings/UrlOpener.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace solvane {

namespace {

SettingsText *paragraph(const QString &text, DynamicColor color)
{
    auto *label = new SettingsText(text, DSFont::sf(12, QFont::Medium), color);
    label->setWordWrap(true);
    // Expanding width with a Minimum height lets the wrapped text take as many lines as the width
    // needs.
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    return label;
}

// The box of excluded applications, edged by a hairline.
class OutlinedBox final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(DSColor::neutral200.resolve(this), 1));
        p.setBrush(Qt::NoBrush);
        // Inset by half a pixel so the 1-pixel line lands on whole pixels instead of being split
        // across two.
        p.drawPath(DSShape::roundedRect(10).path(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

// One excluded application: its name and the remove button on a capsule.
class ExcludedRow final : public QWidget
{
public:
    ExcludedRow(const QString &name, PaneButton *remove, QWidget *parent = nullptr)
        : QWidget(parent), m_name(new SettingsText(name, DSFont::sf(13), DSColor::neutral950))
    {
        setFixedHeight(36);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_name->setObjectName(QStringLiteral("excluded-app-name"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(8);
        row->addWidget(m_name, 1);
        row->addSpacing(8);
        row->addWidget(remove);
    }

    QString name() const { return m_name->text(); }

protected:
    // The row draws its own capsule background over its full rect; the name and the button sit on
    // it inside 12 of margin at each side.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DSColor::neutral100.resolve(this));
        p.drawPath(DSShape::capsule().path(QRectF(rect())));
    }

private:
    SettingsText *m_name;
};

} // namespace

PrivacyPane::PrivacyPane(PrivacyPaneViewModel &model, std::shared_ptr<UrlOpener> urlOpener,
                         std::shared_ptr<ApplicationDirectory> applications, PickApplication pickApplication,
                         QWidget *parent)
    : QWidget(parent)
    , m_model(&model)
    , m_urlOpener(std::move(urlOpener))
    , m_applications(std::move(applications))
    , m_pickApplication(std::move(pickApplication))
{
    setObjectName(QStringLiteral("pane-privacy"));

    auto *statement = new QWidget;
    auto *statementColumn = new QVBoxLayout(statement);
    statementColumn->setContentsMargins(0, 0, 0, 0);
    statementColumn->setSpacing(24);
    statementColumn->addWidget(paragraph(statementText(), DSColor::neutral950));
    // The link does nothing when no opener was given.
    m_link = new PaneButton(PaneButton::Style::link, QStringLiteral("Learn more about privacy →"), [this] {
        if (m_urlOpener)
            m_urlOpener->open(privacyURL());
    });
    statementColumn->addWidget(m_link, 0, Qt::AlignLeft);

    auto *box = new OutlinedBox;
    box->setObjectName(QStringLiteral("excluded-apps"));
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, 16, 16, 16);
    boxColumn->setSpacing(24);
    auto *header = new QHBoxLayout;
    header->setSpacing(48);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(new SettingsText(QStringLiteral("Excluded apps"), DSFont::sf(14), DSColor::neutral950));
    titles->addWidget(paragraph(QStringLiteral("Solvane never takes screenshots when one of these apps is active. "
                                               "Password managers and other apps containing sensitive information "
                                               "are automatically excluded."),
                                DSColor::neutral600));
    header->addLayout(titles, 1);
    // Enabled only after the model has loaded; rebuildRows keeps it in step with that.
    m_addButton = new PaneButton(PaneButton::Style::capsule, QStringLiteral("Add app"), [this] { pickApp(); });
    header->addWidget(m_addButton, 0, Qt::AlignVCenter);
    boxColumn->addLayout(header);
    m_emptyText = new SettingsText(QStringLiteral("No apps excluded."), DSFont::sf(12, QFont::Medium),
                                   DSColor::neutral600);
    boxColumn->addWidget(m_emptyText);
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    boxColumn->addWidget(m_rows);

    auto *context = new QWidget;
    auto *contextColumn = new QVBoxLayout(context);
    contextColumn->setContentsMargins(0, 0, 0, 0);
    contextColumn->setSpacing(24);
    contextColumn->addWidget(paragraph(explanationText(), DSColor::neutral600));
    contextColumn->addWidget(box);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new SettingsCard(QStringLiteral("Privacy and Data"), statement));
    column->addWidget(new SettingsCard(QStringLiteral("Screen context"), context));
    column->addStretch(1);

    // Rows are built now and again on each change; before the first load the model's list is
    // empty, so the empty text shows and adding is disabled.
    connect(m_model, &PrivacyPaneViewModel::changed, this, &PrivacyPane::rebuildRows);
    rebuildRows();
}

QUrl PrivacyPane::privacyURL()
{
    static const QUrl url(QStringLiteral("https://solvane.app/legal/privacy"));
    return url;
}

const QString &PrivacyPane::statementText()
{
    static const QString text = QStringLiteral(
        "Solvane only processes the information needed to help you write. Your content is never used to train AI "
        "models, and we never sell or share your data with third parties beyond what is required to provide the "
        "service.");
    return text;
}

const QString &PrivacyPane::explanationText()
{
    static const QString text = QStringLiteral(
        "When you activate Solvane, it takes a screenshot of your active app to understand what you’re working on, "
        "so you have less to explain. You can choose which apps to exclude. Password managers and other sensitive "
        "apps are automatically excluded.");
    return text;
}

void PrivacyPane::pickApp()
{
    // Adding before the first load is refused because the list has not been read yet; persist
    // would skip it anyway while the model is unloaded.
    if (!m_model || !m_model->isLoaded() || !m_pickApplication)
        return;
    // The callback holds a guarded model pointer, since the dialog may answer after the model is
    // gone.
    m_pickApplication(this, [model = m_model](const QString &id) {
        if (model)
            model->addExcludedApp(id);
    });
}

QStringList PrivacyPane::rowNames() const
{
    QStringList names;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        // Each layout item is an ExcludedRow, so widget() is non-null here and its first
        // SettingsText child is the name label.
        if (auto *label = m_rowsLayout->itemAt(i)->widget()->findChild<SettingsText *>())
            names << label->text();
    }
    return names;
}

QList<PaneButton *> PrivacyPane::removeButtons() const
{
    QList<PaneButton *> buttons;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (auto *button = m_rowsLayout->itemAt(i)->widget()->findChild<PaneButton *>())
            buttons << button;
    }
    return buttons;
}

void PrivacyPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loading on each show re-reads the store, so the list reflects what is stored at that moment
    // rather than when the pane was built.
    if (m_model)
        m_model->load();
    // Names come from the installed applications, read away from this thread.
    if (m_applications) {
        // Parameters are taken by value because the coroutine outlives this call: it keeps its own
        // guarded pane pointer and a share of the directory, and skips the rebuild if the pane
        // died in the meantime.
        auto refresh = [](QPointer<PrivacyPane> self, std::shared_ptr<ApplicationDirectory> directory) -> QCoro::Task<void> {
            co_await directory->applications();
            if (self)
                self->rebuildRows();
        };
        // The returned task is not awaited; this call returns while the read is still pending.
        refresh(this, m_applications);
    }
}

void PrivacyPane::rebuildRows()
{
    if (!m_model)
        return;
    const bool loaded = m_model->isLoaded();
    // The add and remove buttons follow the loaded state, so nothing is edited before the stored
    // list has been read.
    m_addButton->setEnabled(loaded);
    // A row may be going away from inside its own remove button's click.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            // Hiding now and deleting later makes the list look updated at once, while the clicked
            // button stays alive until its handler returns.
            row->hide();
            row->deleteLater();
        }
        // takeAt hands the layout item over, so it is deleted here; deleting the item does not
        // delete its widget.
        delete item;
    }
    const QStringList apps = m_model->excludedApps();
    for (const QString &id : apps) {
        // Without a directory the raw identifier is shown as the name.
        const QString name = m_applications ? m_applications->displayName(id) : id;
        // Each button captures its own id and a guarded model, so a click after the model is gone
        // does nothing.
        auto *remove = new PaneButton(PaneButton::Style::remove, QStringLiteral("Remove"), [model = m_model, id] {
            if (model)
                model->removeExcludedApp(id);
        });
        remove->setAccessibleName(QStringLiteral("Remove %1").arg(name));
        remove->setEnabled(loaded);
        m_rowsLayout->addWidget(new ExcludedRow(name, remove));
    }
    // Exactly one of the empty text and the list is visible.
    m_emptyText->setVisible(apps.isEmpty());
    m_rows->setVisible(!apps.isEmpty());
}

} // namespace solvane
