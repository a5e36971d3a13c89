#pragma once

#include <QWidget>

class QVBoxLayout;

namespace solvane {

class SettingsText;

// A rounded card that frames one group of settings under a heading; it takes
// the full width offered.
class SettingsCard : public QWidget
{
    Q_OBJECT
public:
    // `content` may be null: the card then shows its heading alone.
    SettingsCard(const QString &heading, QWidget *content, QWidget *parent = nullptr);

    QString heading() const;
    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    SettingsText *m_heading;
    QWidget *m_content;
};

} // namespace solvane
