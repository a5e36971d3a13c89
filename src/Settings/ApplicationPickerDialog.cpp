/*
 * Lets the user pick one application from a list loaded asynchronously from the
 * ApplicationDirectory, or from a .desktop file chosen in a file dialog. Both paths set m_chosen
 * and then call accept(); Cancel rejects. The loads run as coroutines that hold a shared alive
 * flag, which the destructor clears, so a result that arrives after the picker is gone is dropped.
 * The picker and its file dialog each hand giveFocusBack the widget that had focus when they were
 * made.
 */
#include "Settings/ApplicationPickerDialog.h"

#include "DesignSystem/ShapeButton.h"
#include "Settings/ApplicationListModel.h"


#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace solvane {

namespace {

// The dialog that reads an entry file, giving the keyboard back to the
// picker as it closes.
class EntryFileDialog final : public QFileDialog
{
public:
    // Starts in /usr/share/applications and shows only *.desktop files; m_opener is read from the
    // picker at construction, so it names the picker's focused control.
    EntryFileDialog(QWidget *parent)
        : QFileDialog(parent, QStringLiteral("Choose an application entry"), QStringLiteral("/usr/share/applications"),
                      QStringLiteral("Application entries (*.desktop)"))
        , m_opener(focusOwnerIn(parent))
    {
    }

protected:
    void done(int result) override
    {
        // Runs before the base done(), which deletes this dialog as it closes because the picker
        // sets WA_DeleteOnClose.
        giveFocusBack(m_opener);
        QFileDialog::done(result);
    }

private:
    QPointer<QWidget> m_opener;
};

} // namespace

ApplicationPickerDialog::ApplicationPickerDialog(std::shared_ptr<ApplicationDirectory> applications, QWidget *parent)
    : QDialog(parent)
    , m_applications(std::move(applications))
    , m_model(new ApplicationListModel(m_applications, this))
    , m_list(new QListView)
    , m_status(new QLabel(QStringLiteral("Loading applications…")))
    // What had the keyboard in the window that opened the picker.
    , m_opener(focusOwnerIn(parent))
{
    setWindowTitle(QStringLiteral("Exclude an app"));
    setObjectName(QStringLiteral("application-picker"));
    resize(420, 520);

    auto *message = new QLabel(QStringLiteral("Choose an app to exclude from screenshots."));
    message->setTextFormat(Qt::PlainText);
    m_status->setTextFormat(Qt::PlainText);
    m_list->setModel(m_model);
    m_list->setUniformItemSizes(true);
    m_list->setIconSize({24, 24});
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAccessibleName(QStringLiteral("Applications"));

    auto *buttons = new QDialogButtonBox;
    m_chooseFile = buttons->addButton(QStringLiteral("Choose file…"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_exclude = buttons->addButton(QStringLiteral("Exclude"), QDialogButtonBox::AcceptRole);
    m_exclude->setEnabled(false);
    // Stays disabled until the list has a current row; because it is the default button, Enter
    // presses it once it is enabled.
    m_exclude->setDefault(true);

    auto *column = new QVBoxLayout(this);
    column->addWidget(message);
    column->addWidget(m_list, 1);
    column->addWidget(m_status);
    column->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The box's accepted signal is left unconnected: Exclude accepts only through acceptRow, so it
    // needs a valid current row.
    connect(m_exclude, &QPushButton::clicked, this, [this] {
        const QModelIndex current = m_list->currentIndex();
        if (current.isValid())
            acceptRow(current.row());
    });
    connect(m_chooseFile, &QPushButton::clicked, this, &ApplicationPickerDialog::openFileDialog);
    connect(m_list, &QListView::activated, this, [this](const QModelIndex &index) { acceptRow(index.row()); });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { m_exclude->setEnabled(current.isValid()); });
    start();
}

ApplicationPickerDialog::~ApplicationPickerDialog()
{
    *m_alive = false;
}

void ApplicationPickerDialog::done(int result)
{
    giveFocusBack(m_opener);
    QDialog::done(result);
}

void ApplicationPickerDialog::start()
{
    // The lambda captures nothing; self, the flag and the directory are parameters, so they are
    // copied into the coroutine frame and live until it ends.
    auto load = [](ApplicationPickerDialog *self, std::shared_ptr<bool> alive,
                   std::shared_ptr<ApplicationDirectory> directory) -> QCoro::Task<void> {
        QList<InstalledApplication> apps = co_await directory->applications();
        // The picker may have been destroyed during the await, so self is used only while the
        // shared flag is still true.
        if (!*alive)
            co_return;
        self->m_model->setApplications(std::move(apps));
        self->m_loading = false;
        // The status line, which showed the loading text until now, stays visible only when the
        // list came back empty.
        self->m_status->setVisible(self->m_model->rowCount() == 0);
        self->m_status->setText(QStringLiteral("No applications found. Use “Choose file…” to pick one."));
        emit self->loaded();
    };
    load(this, m_alive, m_applications);
}

void ApplicationPickerDialog::acceptRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_chosen = m_model->application(row);
    accept();
}

void ApplicationPickerDialog::openFileDialog()
{
    auto *files = new EntryFileDialog(this);
    files->setOption(QFileDialog::DontUseNativeDialog);
    files->setFileMode(QFileDialog::ExistingFile);
    files->setAttribute(Qt::WA_DeleteOnClose);
    // fileSelected fires only on acceptance, with the single existing file that this mode allows.
    connect(files, &QFileDialog::fileSelected, this, &ApplicationPickerDialog::chooseFile);
    files->open();
}

void ApplicationPickerDialog::chooseFile(const QString &path)
{
    auto read = [](ApplicationPickerDialog *self, std::shared_ptr<bool> alive,
                   std::shared_ptr<ApplicationDirectory> directory, QString path) -> QCoro::Task<void> {
        std::optional<InstalledApplication> app = co_await directory->readEntryFile(path);
        if (!*alive)
            co_return;
        // When the file is not an entry, the picker stays open and the status line says so.
        if (!app) {
            self->m_status->setText(QStringLiteral("That file is not an application entry."));
            self->m_status->show();
            co_return;
        }
        self->m_chosen = app;
        self->accept();
    };
    read(this, m_alive, m_applications, path);
}

} // namespace solvane
