#pragma once

#include <QWidget>

namespace solvane {

// The usage banner of the beta programme: fixed texts and a "Beta Access"
// tag that lets clicks through to what lies beneath.
class BetaUsageBox : public QWidget
{
    Q_OBJECT
public:
    explicit BetaUsageBox(QWidget *parent = nullptr);

    QWidget *betaTag() const { return m_tag; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_tag;
};

} // namespace solvane
