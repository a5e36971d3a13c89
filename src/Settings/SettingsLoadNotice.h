#pragma once

#include <QWidget>
#include <functional>

class QAbstractButton;

namespace solvane {

class SettingsText;

// Under a pane's card: the sentence of a failed load with "Try again", or
// the sentence of a failed save. Hidden while there is nothing to say.
class SettingsLoadNotice : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsLoadNotice(std::function<void()> retry, QWidget *parent = nullptr);

    // A failed load (with the retry button), a failed save, or nothing.
    void showMessage(const QString &message, bool retry);
    void clearMessage();

    QString message() const;
    QAbstractButton *retryButton() const { return m_retry; }

private:
    SettingsText *m_text;
    QAbstractButton *m_retry;
};

} // namespace solvane
