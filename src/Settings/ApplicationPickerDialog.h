#pragma once

#include "Settings/ApplicationDirectory.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QListView;
class QPushButton;

namespace solvane {

class ApplicationListModel;

// Chooses one installed application: the list of applications by name and
// icon (read once away from the main thread; icons are read away from it too,
// as rows come into view), or any application entry file through "Choose
// file…". Ends with `chosen` set, or rejected.
class ApplicationPickerDialog : public QDialog
{
    Q_OBJECT
public:
    ApplicationPickerDialog(std::shared_ptr<ApplicationDirectory> applications, QWidget *parent = nullptr);
    ~ApplicationPickerDialog() override;

    // What the user chose; set when the dialog is accepted.
    const std::optional<InstalledApplication> &chosen() const { return m_chosen; }

    QListView *list() const { return m_list; }
    QPushButton *excludeButton() const { return m_exclude; }
    QPushButton *chooseFileButton() const { return m_chooseFile; }
    bool isLoading() const { return m_loading; }

    // Chooses the entry file at `path` as "Choose file…" does.
    void chooseFile(const QString &path);

signals:
    void loaded();

protected:
    // Closing, it asks for the keyboard to go back to the control that
    // opened it: a window manager may give it to another application.
    void done(int result) override;

private:
    void start();
    void acceptRow(int row);
    void openFileDialog();

    std::shared_ptr<ApplicationDirectory> m_applications;
    ApplicationListModel *m_model;
    QListView *m_list;
    QLabel *m_status;
    QPushButton *m_chooseFile;
    QPushButton *m_exclude;
    std::optional<InstalledApplication> m_chosen;
    QPointer<QWidget> m_opener;
    bool m_loading = true;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace solvane
