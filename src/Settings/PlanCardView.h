#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

namespace solvane {

class BillingButton;

// What a plan card's button shows and does.
struct PlanCardButton
{
    enum class Style { filled, transparent };

    QString title;
    Style style = Style::filled;
    bool isEnabled = true;
    std::function<void()> action;
};

// One plan side by side with another: name, price, a rule, the features
// with check marks, and the button at the bottom of a 280-high card. The
// inverted card (the paid plan) is dark and has no border.
class PlanCardView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int height = 280;

    PlanCardView(const QString &name, const QString &price, const QStringList &features, bool isInverted,
                 PlanCardButton button, QWidget *parent = nullptr);

    bool isInverted() const { return m_inverted; }
    BillingButton *button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BillingButton *planButton(PlanCardButton button);

    bool m_inverted;
    BillingButton *m_button;
};

} // namespace solvane
