/*
 * Builds the delete-account modal's widgets inside a ModalShell and keeps them in step with a
 * DeleteAccountViewModel that it owns. Input flows one way: typed text, the send-code action and
 * the button's click are forwarded to the model. The model's changed signal drives sync(), which
 * sets the widgets' enabled state, the button's title, colour and spinner, and the error text from
 * the model. The constructor connects that signal and calls sync() once before starting load(), so
 * the first frame already shows the editing phase and later changes from loading reach the
 * widgets.
 */
#include "Settings/DeleteAccountModal.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DSShape.h"
#include "DesignSystem/ShapeButton.h"
#include "DesignSystem/PillTextField.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Settings/AccountProofFields.h"
#include "Settings/DeleteAccountViewModel.h"
#include "Settings/ModalShell.h"
#include "Settings/SettingsText.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QtMath>

#include <QCoro/QCoroTask>

namespace solvane {

namespace {
// Interval between two phase steps of the button's spinner; eight steps make one turn, so a turn
// takes 8 × 80 = 640 ms.
constexpr Duration spinnerStep = std::chrono::milliseconds(80);
} // namespace

// The capsule button: red while the word is typed, grey otherwise; while
// deleting a turning spinner before "Deleting…".
class DeleteAccountModal::DeleteButton final : public QAbstractButton
{
public:
    // The clock may be null; set() then still draws the spinner's ticks but never advances them,
    // since spin() is only started with a clock.
    DeleteButton(std::shared_ptr<Clock> clock)
        : m_clock(std::move(clock))
    {
        setFont(DSFont::sf(14, QFont::Medium));
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(38);
    }
    // Cancelling makes a pending sleep in spin() return early, so the loop ends rather than waking
    // for a destroyed button.
    ~DeleteButton() override { m_spin.cancel(); }

    void set(const QString &title, bool red, bool spinning)
    {
        m_title = title;
        m_red = red;
        setAccessibleName(title);
        // Only a change of spinning cancels and restarts the loop, so repeated sync() calls with
        // an unchanged phase leave the running spinner alone.
        if (spinning != m_spinning) {
            m_spinning = spinning;
            m_spin.cancel();
            // A fresh source is needed because the old one's token stays cancelled; a new loop
            // given that token would stop at its first check.
            m_spin = CancellationSource();
            if (spinning && m_clock)
                spin(this, m_clock, m_spin.token());
        }
        // The width hint depends on the title and on the spinner, so the layout is told to ask
        // again.
        updateGeometry();
        update();
    }
    QString title() const { return m_title; }
    bool isRed() const { return m_red; }
    bool isSpinning() const { return m_spinning; }

    QSize sizeHint() const override
    {
        const int text = QFontMetrics(font()).horizontalAdvance(m_title);
        // Example: a title 100 px wide gives 16 + 100 + 16 = 132 without the spinner and 156 with
        // it; the extra 24 is the 16 px spinner plus an 8 px gap, the same offset paintEvent adds
        // to x.
        return {16 + (m_spinning ? 16 + 8 : 0) + text + 16, 38};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        p.setPen(Qt::NoPen);
        p.setBrush((m_red ? DSColor::destructive : DSColor::neutral500).resolve(this));
        // A corner radius of half the height turns the rectangle into a capsule.
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const QColor ink = DSColor::neutral50.resolve(this);
        qreal x = 16;
        if (m_spinning) {
            const QPointF centre(x + 8, box.center().y());
            for (int i = 0; i < 8; ++i) {
                QColor tick = ink;
                // Each tick's opacity runs from 0.25 to 1.0 by its position relative to m_phase:
                // with phase 0, tick 7 is fully opaque and tick 0 at 0.25; each phase step moves
                // the brightest tick back by one, so the ring appears to turn.
                tick.setAlphaF(0.25 + 0.75 * (((i + m_phase) % 8) / 7.0));
                p.setPen(QPen(tick, 1.6, Qt::SolidLine, Qt::RoundCap));
                const qreal angle = i * M_PI / 4;
                // Ticks run from radius 3.5 to 7 around a centre 8 px in, so they stay inside the
                // 16 px spinner slot.
                p.drawLine(centre + QPointF(std::cos(angle), std::sin(angle)) * 3.5,
                           centre + QPointF(std::cos(angle), std::sin(angle)) * 7);
            }
            x += 16 + 8;
        }
        p.setPen(ink);
        p.setFont(font());
        // The text box ends 16 px short of the right edge, matching the right padding in sizeHint.
        p.drawText(QRectF(x, 0, box.width() - x - 16, box.height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
        if (hasFocus())
            paintFocusRing(p, this, DSShape::capsule());
    }
    // Colours are resolved against the palette at paint time, so a palette change only needs a
    // repaint.
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            update();
        QAbstractButton::changeEvent(event);
    }

private:
    // Static, and given the button as a QPointer and the clock as a shared_ptr, so after each
    // sleep it can check whether the button still exists before touching it. The loop ends when
    // the sleep reports false, the button is gone or the token is cancelled.
    static QCoro::Task<void> spin(QPointer<DeleteButton> self, std::shared_ptr<Clock> clock, CancellationToken token)
    {
        for (;;) {
            const bool elapsed = co_await clock->sleep(spinnerStep, token);
            if (!elapsed || !self || token.isCancelled())
                co_return;
            self->m_phase = (self->m_phase + 1) % 8;
            self->update();
        }
    }

    std::shared_ptr<Clock> m_clock;
    QString m_title;
    bool m_red = false;
    bool m_spinning = false;
    // Kept in 0..7 by the modulo in spin().
    int m_phase = 0;
    CancellationSource m_spin;
};

DeleteAccountModal::DeleteAccountModal(std::shared_ptr<AccountService> account, std::function<void()> onSignedOut,
                                       std::function<void()> onClose, std::shared_ptr<Clock> clock, QWidget *parent)
    : QWidget(parent)
    , m_model(new DeleteAccountViewModel(std::move(account), std::move(onSignedOut), this))
{
    setObjectName(QStringLiteral("deleteAccountModal"));
    auto *body = new QWidget;
    auto *stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);
    stack->addStretch(1);

    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    QFont headingFont = DSFont::sf(16, QFont::Medium);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.32);
    auto *heading = new SettingsText(QStringLiteral("Confirm account deletion"), headingFont, DSColor::neutral950);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    auto *line = new SettingsText(
        QStringLiteral("This action is permanent and cannot be undone. Type “delete” below to confirm."),
        DSFont::sf(12), DSColor::neutral700);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    header->addWidget(heading);
    header->addWidget(line);
    stack->addLayout(header);

    // The forwarding lambdas capture the model through a QPointer, so a signal that arrives after
    // the model is gone does nothing.
    QPointer<DeleteAccountViewModel> model(m_model);
    m_field = new PillTextField(std::nullopt, QString(), QString(), std::nullopt, false);
    m_field->setObjectName(QStringLiteral("deleteConfirmation"));
    // Read out (and found) by what it asks for; it shows no label.
    m_field->setAccessibleName(QStringLiteral("Confirmation"));
    if (auto *input = m_field->findChild<QLineEdit *>())
        input->setAccessibleName(QStringLiteral("Confirmation"));
    m_field->setFixedWidth(250);
    connect(m_field, &PillFieldBase::textChanged, this, [model](const QString &text) {
        if (model)
            model->setConfirmation(text);
    });
    stack->addWidget(m_field, 0, Qt::AlignHCenter);

    m_proofFields = new AccountProofFields(m_model->proof(), [model] {
        if (model)
            model->sendCode();
    });
    m_proofFields->setMinimumWidth(250);
    stack->addWidget(m_proofFields, 0, Qt::AlignHCenter);

    m_error = new SettingsText(QString(), DSFont::sf(12), DSColor::errorText);
    m_error->setObjectName(QStringLiteral("deleteError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->hide();
    stack->addWidget(m_error);

    // Stored as a QAbstractButton so the header need not define DeleteButton; sync() casts it
    // back.
    auto *button = new DeleteButton(std::move(clock));
    m_button = button;
    m_button->setObjectName(QStringLiteral("confirmDelete"));
    connect(m_button, &QAbstractButton::clicked, this, [model] {
        if (model)
            model->deleteAccount();
    });
    stack->addWidget(m_button, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    m_shell = new ModalShell(cardWidth, cardHeight, std::move(onClose), body, this);
    m_shell->closeButton()->setAccessibleName(QStringLiteral("Close delete account"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);
    // The modal's size is pinned to whatever size the shell has after construction.
    setFixedSize(m_shell->size());

    connect(m_model, &DeleteAccountViewModel::changed, this, &DeleteAccountModal::sync);
    sync();
    // load() is started but not awaited; its results arrive later through changed.
    m_model->load();
}

DeleteAccountModal::~DeleteAccountModal() = default;

void DeleteAccountModal::sync()
{
    const auto phase = m_model->phase();
    const bool deleting = phase == DeleteAccountViewModel::Phase::deleting;
    // The inputs are disabled while deleting, so the texts deleteAccount() reads cannot change
    // during the request.
    m_field->setEnabled(!deleting);
    m_proofFields->setEnabled(!deleting);
    m_proofFields->sync(m_model->canSendCode());
    // canDelete() is false while deleting, so the spinning button is also disabled and grey.
    m_button->setEnabled(m_model->canDelete());
    // The cast holds because m_button is only assigned the DeleteButton made in the constructor.
    static_cast<DeleteButton *>(m_button)->set(deleting ? QStringLiteral("Deleting…") : QStringLiteral("Delete account"), m_model->canDelete(),
                  deleting);
    const bool failed = phase == DeleteAccountViewModel::Phase::error;
    // The text is cleared as well as hidden outside the error phase, so a stale message cannot
    // reappear.
    m_error->setText(failed ? m_model->errorMessage() : QString());
    m_error->setVisible(failed);
}

} // namespace solvane
