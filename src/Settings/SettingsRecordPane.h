#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace solvane {

class SettingsCard;
class SettingsLoadNotice;

// A pane that edits one record of the backend through its view model: the
// record's card, and under it the notice of a failed load (with "Try
// again") or of a failed save. The record loads when the pane is made and,
// until a load has succeeded, each time the pane is shown; the view model
// retries a failed save itself. The view model may go before the pane.
class SettingsRecordPane : public QWidget
{
    Q_OBJECT
public:
    SettingsCard *card() const { return m_card; }
    SettingsLoadNotice *notice() const { return m_notice; }

protected:
    explicit SettingsRecordPane(QWidget *parent = nullptr);

    // Lays out the card titled `title` around `content` over the notice,
    // follows the view model's changes and loads the record. Called once, at
    // the end of the pane's constructor.
    template<typename Model>
    void showRecord(Model &model, const QString &title, QWidget *content)
    {
        QPointer<Model> weak(&model);
        m_record = Record{
            [weak] { return !weak.isNull(); },
            [weak] { return weak && weak->isLoaded(); },
            [weak] { return weak && weak->loadFailed(); },
            [weak] { return weak && weak->saveFailed(); },
            [weak] {
                if (weak)
                    weak->load();
            },
            Model::loadFailedMessage(),
            [weak] { return weak ? weak->saveFailedText() : Model::saveFailedMessage(); },
        };
        connect(&model, &Model::changed, this, &SettingsRecordPane::sync);
        build(title, content);
    }

    // The pane's fields follow the record: enabled once it has loaded.
    virtual void syncFields(bool loaded) = 0;

    void showEvent(QShowEvent *event) override;

private:
    struct Record
    {
        std::function<bool()> alive;
        std::function<bool()> isLoaded;
        std::function<bool()> loadFailed;
        std::function<bool()> saveFailed;
        std::function<void()> load;
        QString loadFailedMessage;
        std::function<QString()> saveFailedMessage;
    };

    void build(const QString &title, QWidget *content);
    void sync();
    void load();

    Record m_record;
    SettingsCard *m_card = nullptr;
    SettingsLoadNotice *m_notice = nullptr;
};

} // namespace solvane
