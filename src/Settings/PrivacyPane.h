#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class QVBoxLayout;

namespace solvane {

class ApplicationDirectory;
class PaneButton;
class PrivacyPaneViewModel;
class SettingsText;
class UrlOpener;

// The privacy pane: the privacy statement with its link, and the
// applications never captured in a screenshot. Loads the model each time it
// is shown; the add and remove buttons wait for that load.
class PrivacyPane : public QWidget
{
    Q_OBJECT
public:
    // Lets the user choose an application and calls back with its
    // identifier; the dialog is the caller's.
    using PickApplication = std::function<void(QWidget *parent, std::function<void(const QString &id)> chosen)>;

    PrivacyPane(PrivacyPaneViewModel &model, std::shared_ptr<UrlOpener> urlOpener,
                std::shared_ptr<ApplicationDirectory> applications, PickApplication pickApplication,
                QWidget *parent = nullptr);

    static QUrl privacyURL();
    static const QString &statementText();
    static const QString &explanationText();

    void pickApp();

    PaneButton *addButton() const { return m_addButton; }
    PaneButton *privacyLink() const { return m_link; }
    // The names in the list, in order; empty while "No apps excluded." shows.
    QStringList rowNames() const;
    QList<PaneButton *> removeButtons() const;
    SettingsText *emptyText() const { return m_emptyText; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildRows();

    QPointer<PrivacyPaneViewModel> m_model;
    std::shared_ptr<UrlOpener> m_urlOpener;
    std::shared_ptr<ApplicationDirectory> m_applications;
    PickApplication m_pickApplication;
    PaneButton *m_link = nullptr;
    PaneButton *m_addButton = nullptr;
    SettingsText *m_emptyText = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
};

} // namespace solvane
