/*
 * Shows the popup's pill for whatever state a PopupViewModel is in: a text field to type a
 * request, a recording pill with a waveform and live transcript, a status capsule, or a message,
 * each with optional chips stacked above or below it. rowFor picks the kind of view and stateKey
 * condenses everything that shapes the views into a string; on each model change refresh compares
 * that key and either rebuilds the whole view or updates levels, text and layout in place. rebuild
 * makes the new view through makeView, carries the text field's cursor, selection and focus
 * across, and cross-fades a snapshot of the old view out on the services' clock. Small widgets in
 * the anonymous namespace draw symbols, icon buttons, links, chip text and the fading picture.
 * Optional callbacks such as onFieldKey, onTextPillShown, onTextPillHidden and onRecordingShown
 * are run at the moments described beside each call.
 */
#include "Popup/InputPill.h"

#include "DesignSystem/RevealToggle.h"

#include "DesignSystem/DSColor.h"
#include "DesignSystem/DSFont.h"
#include "DesignSystem/DynamicColor.h"
#include "DesignSystem/ShapeButton.h"
#include "Popup/LimitPill.h"
#include "Popup/MessageCapsule.h"
#include "Popup/PillSurface.h"
#include "Popup/PillSymbol.h"
#include "Popup/PopupViewModel.h"

#include <QEvent>
#include <QKeyEvent>
#include "Popup/StatusCapsule.h"
#include "Popup/WaveformView.h"
#include "Rewrite/RewriteHUDCopy.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace solvane {

namespace {

// A symbol drawn in a tint, at a font size.
class SymbolView final : public QWidget
{
public:
    SymbolView(QString name, qreal pointSize, DynamicColor tint, QWidget *parent)
        : QWidget(parent), m_name(std::move(name)), m_pointSize(pointSize), m_tint(tint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        // One pixel larger than the symbol's size, so the symbol drawn half a pixel in keeps half
        // a pixel of room on every side; a 13 × 13 symbol gets a 14 × 14 widget.
        setFixedSize(PillSymbol::size(pointSize).toSize() + QSize(1, 1));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Offset by half a pixel to match the extra pixel added to the widget's size, and drawn at
        // weight 1.2.
        PillSymbol::paint(p, m_name, QRectF(QPointF(0.5, 0.5), PillSymbol::size(m_pointSize)), m_tint.resolve(this),
                          1.2);
    }

private:
    QString m_name;
    qreal m_pointSize;
    DynamicColor m_tint;
};

// The pill's round icon buttons. A "disc" button shows a circle under the
// pointer and never grows; the others grow by 8 % under the pointer. Every
// one shrinks to 0.94 while pressed. They never take the keyboard focus, so
// typing stays in the text field.
class PillIconButton final : public ShapeButton
{
public:
    // How one icon button is drawn; each pill fills in its own copy before constructing the
    // button.
    struct Look
    {
        QString symbol;
        qreal pointSize = 13;
        qreal weight = 1.6;
        qreal hoverWeight = 1.6;
        DynamicColor tint = DSColor::neutral700;
        // hoverTint and hoverWeight are used only when hoverDisc is set, as paintEvent shows.
        DynamicColor hoverTint = DSColor::neutral700;
        // The symbol's frame; the button is the hit circle around it.
        qreal frame = 18;
        std::optional<DynamicColor> fill; // a filled circle under the symbol
        // When set, hovering draws the disc and switches to hoverTint and hoverWeight; when clear,
        // hovering only grows the button by 8 %.
        bool hoverDisc = true;
    };

    // The smallest side of every button and the diameter of the hover disc.
    static constexpr qreal discSize = 28;

    PillIconButton(Look look, std::function<void()> action, QWidget *parent)
        : ShapeButton(std::move(action), parent), m_look(std::move(look))
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setMouseTracking(true);
        // The button is square and at least discSize wide: a frame of 14 or 26 still gives a 28 ×
        // 28 button.
        const int side = int(std::max(discSize, m_look.frame));
        setFixedSize(side, side);
    }

    bool hovered() const { return m_hovered; }
    // Pressing wins over hovering, and disc buttons never grow: a pressed button is 0.94 whether
    // or not it is hovered.
    qreal scale() const
    {
        if (isDown())
            return 0.94;
        if (m_look.hoverDisc)
            return 1.0;
        return m_hovered ? 1.08 : 1.0;
    }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        m_hovered = true;
        update();
        ShapeButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        m_hovered = false;
        update();
        ShapeButton::leaveEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        // Scales about the centre rather than the top-left corner, so a pressed or grown button
        // stays in place.
        p.translate(centre);
        p.scale(scale(), scale());
        p.translate(-centre);
        if (m_look.hoverDisc && m_hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(DSColor::pillHover.resolve(this));
            // The hover disc is discSize across whatever the frame, 14 from the centre.
            p.drawEllipse(centre, discSize / 2, discSize / 2);
        }
        if (m_look.fill) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_look.fill->resolve(this));
            // The fill circle matches the symbol's frame: the send button's 26 frame gives a
            // radius of 13.
            p.drawEllipse(centre, m_look.frame / 2, m_look.frame / 2);
        }
        const QSizeF symbol = PillSymbol::size(m_look.pointSize);
        const QRectF box(centre - QPointF(symbol.width() / 2, symbol.height() / 2), symbol);
        // Hover styling applies only to disc buttons; others keep their plain tint and weight
        // while growing.
        const bool hot = m_hovered && m_look.hoverDisc;
        PillSymbol::paint(p, m_look.symbol, box, (hot ? m_look.hoverTint : m_look.tint).resolve(this),
                          hot ? m_look.hoverWeight : m_look.weight);
    }

private:
    Look m_look;
    bool m_hovered = false;
};

// "Settings →" in the accent colour, opening the chip's address.
class SettingsLink final : public ShapeButton
{
public:
    SettingsLink(std::function<void()> action, QWidget *parent) : ShapeButton(std::move(action), parent)
    {
        setText(QStringLiteral("Settings →"));
        setFont(DSFont::sf(10));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // Exactly as wide as its text plus two pixels and one font line high, so the chip's layout
        // can subtract its width from the label's room.
        setFixedSize(QFontMetrics(font()).horizontalAdvance(text()) + 2, QFontMetrics(font()).height());
    }
    // The link is hit over a rounded rectangle with zero radius.
    DSShape hitShape() const override { return DSShape::roundedRect(0); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        // Takes the palette's Highlight role as the accent colour, so it follows palette changes
        // without extra code.
        p.setPen(palette().color(QPalette::Highlight));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
};

// The thin rule between the microphone and the text field.
class Divider final : public QWidget
{
public:
    // Gets its size from the text pill, which places it as a 1 × 16 line.
    explicit Divider(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    // The colour is resolved at each paint, so it follows the appearance the pill is shown in.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), DSColor::pillDivider.resolve(this)); }
};

// A picture of a view that is going away, drawn ever more transparent.
class FadingSnapshot final : public QWidget
{
public:
    FadingSnapshot(QPixmap picture, QWidget *parent) : QWidget(parent), m_picture(std::move(picture))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        // Lets clicks reach the new view below while the old one is still fading above it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(qreal opacity)
    {
        // Called with 1 − t by rebuild's cross-fade, so it goes from 1 down to 0.
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    qreal m_opacity = 1.0;
};

// A chip's sentence, plain text, in the neutral ink of the appearance it
// is drawn in.
class ChipLabel final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // Paints its own text rather than using QLabel's, so the ink is the resolved neutral colour
    // and not the palette's text colour.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font());
        p.setPen(DSColor::neutral700.resolve(this));
        p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
    }
};

// Builds a plain-text, wrapping chip label at a small size; a maxLines of zero or less leaves its
// height uncapped, while 2 caps it at two line spacings.
QLabel *chipLabel(const QString &text, int maxLines, QWidget *parent)
{
    auto *label = new ChipLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(DSFont::sf(10));
    if (maxLines > 0)
        label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * maxLines);
    return label;
}

// The note of a request held back, while the field holds one: keys typed
// ahead may still be on their way to the field when the note is set.
std::optional<QString> shownHoldNote(const PopupViewModel &viewModel)
{
    // A blank or whitespace-only field hides the note even when the model holds one.
    if (viewModel.input().trimmed().isEmpty())
        return std::nullopt;
    return viewModel.holdNote();
}

} // namespace

InputPill::InputPill(PopupViewModel &viewModel, PillServices services, Submit onSubmit, std::function<void()> onUpgrade,
                     QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_services(std::move(services))
    , m_onSubmit(std::move(onSubmit))
    , m_onUpgrade(std::move(onUpgrade))
{
    // The clock is required: the cross-fade in rebuild runs on it.
    Q_ASSERT(m_services.clock);
    setAttribute(Qt::WA_TranslucentBackground);
    // The default opener hands the address to the desktop; openURL is a member that can be
    // replaced before any link is clicked.
    openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    // Every model change goes through refresh, which decides between rebuilding and updating in
    // place.
    connect(&m_viewModel, &PopupViewModel::changed, this, &InputPill::refresh);
    // Builds the first view straight away, so sizeHint has a real view to report.
    rebuild();
}

// The order of checks is the precedence: an apply error outranks dictation, and a stopping or
// running dictation outranks whatever phase the popup is in.
InputPill::Row InputPill::rowFor(const PopupViewModel &vm)
{
    if (vm.applyError())
        return Row::applyError;
    const DictationPhase dictation = vm.dictationPhase();
    if (dictation == DictationPhase::stopping)
        return Row::transcribing;
    if (dictation == DictationPhase::starting || dictation == DictationPhase::recording)
        return Row::recording;
    switch (vm.phase().kind) {
    case PopupPhase::Kind::error: return Row::error;
    case PopupPhase::Kind::limit: return Row::limit;
    case PopupPhase::Kind::guidance: return Row::guidance;
    case PopupPhase::Kind::readyToCopy: return Row::readyToCopy;
    case PopupPhase::Kind::idle: return Row::textPill;
    case PopupPhase::Kind::working:
    case PopupPhase::Kind::ready: return Row::writing;
    }
    // Reached only for a phase kind the switch does not name, which falls back to the text pill.
    return Row::textPill;
}

// What decides the views; a change of anything else (the typed text, the
// level, the paused look) is applied in place.
QString InputPill::stateKey() const
{
    const Row row = rowFor(m_viewModel);
    // The row's number comes first, so two rows never share a key even when their extra parts
    // match.
    QString key = QString::number(int(row));
    const PopupPhase phase = m_viewModel.phase();
    switch (row) {
    case Row::applyError: key += m_viewModel.applyError().value_or(QString()); break;
    case Row::error:
    case Row::limit:
    // The bar keeps text and icon apart, so moving characters between them still changes the key.
    case Row::guidance: key += phase.text + QLatin1Char('|') + phase.icon; break;
    case Row::textPill:
    case Row::recording:
        // Screenshot parts count for both the text and recording pills because both show the
        // screenshot chips.
        if (m_viewModel.attachedScreenshot())
            key += QStringLiteral("|shot");
        if (const auto error = m_viewModel.screenshotError())
            key += QStringLiteral("|s:") + error->text + error->settingsURL.value_or(QUrl()).toString();
        // Dictation errors and notes are chips of the text pill only, and the mic hint is a chip
        // of the recording pill only, so each enters the key just for its own row.
        if (row == Row::textPill) {
            if (const auto error = m_viewModel.dictationError())
                key += QStringLiteral("|d:") + error->text + error->settingsURL.value_or(QUrl()).toString();
            if (const auto note = m_viewModel.keyboardNote())
                key += QStringLiteral("|k:") + *note;
            if (const auto note = shownHoldNote(m_viewModel))
                key += QStringLiteral("|h:") + *note;
        } else if (m_viewModel.showMicHint()) {
            key += QStringLiteral("|hint");
        }
        break;
    default: break;
    }
    return key;
}

void InputPill::refresh()
{
    // A different key means a different set of views; anything else is applied to the existing
    // ones below.
    if (stateKey() != m_key) {
        rebuild();
        return;
    }
    // These casts find nothing when the current row has no status capsule or waveform, and those
    // steps are skipped.
    if (auto *status = qobject_cast<StatusCapsule *>(m_status.data()))
        status->setPaused(m_viewModel.hiddenAway());
    if (auto *waveform = qobject_cast<WaveformView *>(m_waveform.data()))
        waveform->setLevel(m_viewModel.micLevel());
    layoutTranscript();
    layoutField();
    // The text is set only when it differs, so text typed into the field (already copied to the
    // model) does not reset the cursor; text offered by the model is selected so typing replaces
    // it.
    if (m_field && m_field->text() != m_viewModel.input()) {
        m_field->setText(m_viewModel.input());
        if (m_viewModel.inputOffered())
            m_field->selectAll();
    }
}

QWidget *InputPill::makeView()
{
    // Cleared first so no pointer into the view being replaced survives; only the builders for
    // rows that have these views set them again.
    m_status = nullptr;
    m_waveform = nullptr;
    m_transcript = nullptr;
    m_field = nullptr;
    m_eye = nullptr;
    const auto warning = QStringLiteral("exclamationmark.triangle.fill");
    switch (m_row) {
    case Row::applyError:
        // The apply error takes its text from the model, not from the phase.
        return new MessageCapsule(warning, DSColor::errorText, m_viewModel.applyError().value_or(QString()), this);
    case Row::transcribing: {
        auto *capsule = new StatusCapsule(QStringLiteral("Transcribing"), m_viewModel.hiddenAway(), m_services, this);
        m_status = capsule;
        return capsule;
    }
    case Row::recording: return makeRecordingPill();
    case Row::error: return new MessageCapsule(warning, DSColor::errorText, m_viewModel.phase().text, this);
    case Row::limit:
        // The upgrade action is optional; the limit pill's button does nothing without it.
        return new LimitPill(m_viewModel.phase().text, [this] {
            if (m_onUpgrade)
                m_onUpgrade();
        }, this);
    case Row::guidance:
        return new MessageCapsule(m_viewModel.phase().icon, DSColor::neutral600, m_viewModel.phase().text, this);
    case Row::readyToCopy:
        // The copied text itself is never shown.
        return new MessageCapsule(QStringLiteral("checkmark"), DSColor::neutral950,
                                  m_viewModel.phase().note.isEmpty() ? RewriteHUDCopy::copied() : m_viewModel.phase().note,
                                  this);
    case Row::textPill: return makeTextPill();
    case Row::writing: {
        auto *capsule = new StatusCapsule(QStringLiteral("Writing"), m_viewModel.hiddenAway(), m_services, this);
        m_status = capsule;
        return capsule;
    }
    }
    // Only reached for a row the switch does not name; an empty widget keeps m_current non-null.
    return new QWidget(this);
}

// Puts the pill and its chips into one transparent column whose size is fixed to its contents, and
// records the pill and the chips so arrangeColumn can reorder them.
QWidget *InputPill::stack(QWidget *pill, const QList<QWidget *> &chips)
{
    auto *column = new QWidget(this);
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(stackSpacing);
    // The fixed-size constraint makes the column shrink and grow with its contents, so its
    // sizeHint is the stack's real size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    pill->setParent(column);
    m_rowView = pill;
    m_lines.clear();
    for (QWidget *chip : chips) {
        chip->setParent(column);
        m_lines << chip;
    }
    arrangeColumn();
    column->adjustSize();
    return column;
}

void InputPill::arrangeColumn()
{
    if (!m_rowView)
        return;
    // The column is the pill's parent, as stack sets it up; a pill with no such layout leaves the
    // order unchanged.
    auto *layout = qobject_cast<QVBoxLayout *>(m_rowView->parentWidget()->layout());
    if (!layout)
        return;
    // Only the layout items are deleted; the widgets stay in the column and are added back below.
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
    QList<QWidget *> order{m_rowView.data()};
    for (const QPointer<QWidget> &line : std::as_const(m_lines)) {
        if (!line)
            continue;
        // Each line is prepended in turn, so lines above come out in reverse order: chips a then b
        // give b, a, pill; below they give pill, a, b.
        if (m_linesAbove)
            order.prepend(line);
        else
            order.append(line);
    }
    for (QWidget *widget : std::as_const(order))
        layout->addWidget(widget, 0, Qt::AlignLeft);
    // Applies the new order at once so positions and rowGeometry are right before the next paint.
    layout->activate();
}

void InputPill::setLinesAbove(bool above)
{
    if (above == m_linesAbove)
        return;
    m_linesAbove = above;
    arrangeColumn();
}

// Where the pill row sits inside this widget, as a caller would place it on screen; before any
// view it is the bare pill size at the origin.
QRect InputPill::rowGeometry() const
{
    if (!m_current)
        return QRect(0, 0, pillWidth, pillHeight);
    // When the row is in a column, its position adds the column's offset, so chips stacked above
    // push the row down by their heights plus the spacing.
    if (m_rowView && m_rowView->parentWidget() == m_current)
        return QRect(m_current->pos() + m_rowView->pos(), m_rowView->size());
    return QRect(m_current->pos(), m_current->size());
}

QWidget *InputPill::makeChip(const QString &symbol, const QString &text, int maxLines, std::optional<QUrl> settingsURL,
                             QWidget *parent)
{
    auto *chip = new PillSurface(parent, DSShape::capsule());
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(4);
    row->addWidget(new SymbolView(symbol, 10, DSColor::neutral700, chip), 0, Qt::AlignVCenter);
    QLabel *label = chipLabel(text, maxLines, chip);
    // The label's room is the chip's maximum width less the side margins, the spacing after the
    // symbol and a further 12.
    int room = chipMaxWidth - 20 - 4 - 12;
    SettingsLink *link = nullptr;
    if (settingsURL) {
        link = new SettingsLink([this, url = *settingsURL] {
            if (openURL)
                openURL(url);
        }, chip);
        // A settings link takes its own width and another 4 of spacing from the label's room.
        room -= link->width() + 4;
    }
    // As wide as its text on one line, wrapping only beyond the pill's width.
    const int natural = QFontMetrics(label->font()).horizontalAdvance(text) + 1;
    // A short sentence keeps its one-line width; a long one is held to the room and wraps.
    label->setFixedWidth(std::min(room, natural));
    // Tall enough for the wrapped text at that width, but never taller than the line cap chipLabel
    // set; without a cap the full wrapped height is used.
    label->setMinimumHeight(std::min(label->maximumHeight(), label->heightForWidth(label->width())));
    row->addWidget(label, 0, Qt::AlignVCenter);
    if (link)
        row->addWidget(link, 0, Qt::AlignVCenter);
    // The chip's size follows its contents exactly, which the column's fixed-size layout then
    // stacks.
    row->setSizeConstraint(QLayout::SetFixedSize);
    return chip;
}

QWidget *InputPill::makeScreenshotChip(QWidget *parent)
{
    const auto shot = m_viewModel.attachedScreenshot();
    auto *chip = new PillSurface(parent, DSShape::capsule());
    chip->setObjectName(QStringLiteral("screenshot-chip"));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 1, 2, 1);
    row->setSpacing(2);
    // No screenshot or a blank app name gives the generic sentence; otherwise the app is named in
    // it.
    const QString app = shot ? shot->sourceAppName.value_or(QString()).trimmed() : QString();
    const QString text = app.isEmpty() ? QStringLiteral("Screenshot attached")
                                       : QStringLiteral("Screenshot of ") + app + QStringLiteral(" attached");
    QLabel *label = chipLabel(text, 1, chip);
    label->setAccessibleName(text);
    PillIconButton::Look look;
    look.symbol = QStringLiteral("xmark");
    look.pointSize = 9;
    look.weight = 1.5;
    look.hoverWeight = 2.0;
    look.frame = 14;
    // The model is captured by pointer so the button removes the screenshot from the model, which
    // then leads to a rebuild without this chip.
    auto *remove = new PillIconButton(look, [vm = &m_viewModel] { vm->removeScreenshot(); }, chip);
    remove->setToolTip(QStringLiteral("Don't send the screenshot"));
    remove->setAccessibleName(QStringLiteral("Remove screenshot"));
    // Room is the chip's maximum width less its 10 and 2 side margins, the 2 spacing and the
    // remove button.
    const int room = chipMaxWidth - 12 - 2 - remove->width();
    label->setFixedWidth(std::min(room, QFontMetrics(label->font()).horizontalAdvance(text) + 1));
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addWidget(remove, 0, Qt::AlignVCenter);
    row->setSizeConstraint(QLayout::SetFixedSize);
    // Watched for its paint events, so eventFilter can tell when the chip has been drawn.
    chip->installEventFilter(this);
    // Recorded so eventFilter can recognise this chip; rebuild clears it before each new view.
    m_screenshotChip = chip;
    return chip;
}

void InputPill::addScreenshotChips(QList<QWidget *> &chips)
{
    // The screenshot chip comes before the screenshot error chip, and the error text is capped at
    // two lines.
    if (m_viewModel.attachedScreenshot())
        chips << makeScreenshotChip(this);
    if (const auto error = m_viewModel.screenshotError())
        chips << makeChip(QStringLiteral("eye.slash"), error->text, 2, error->settingsURL, this);
}

bool InputPill::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Recorded on every key press, before the field handles Return and emits returnPressed, so
        // submit can read whether Control was held.
        m_returnWithControl = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                              && key->modifiers().testFlag(Qt::ControlModifier);
        if (onFieldKey)
            onFieldKey(*key);
    }
    if (watched == m_screenshotChip && event->type() == QEvent::Paint) {
        // Drawn now; told once the drawing has gone out to the display.
        QPointer<InputPill> self = this;
        // Deferred to the event loop so the call comes after the paint finishes; it runs after
        // each paint of the chip, and only while the chip is still there and visible.
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_screenshotChip && self->m_screenshotChip->isVisible() && self->onScreenshotChipShown)
                self->onScreenshotChipShown();
        });
    }
    // The events are only observed, never consumed, so the field and chip still handle them.
    return QWidget::eventFilter(watched, event);
}

QWidget *InputPill::makeTextPill()
{
    auto *pill = new PillSurface(this, DSShape::roundedRect(18));
    // The text pill has a fixed size; the children below are placed by hand in its coordinates.
    pill->setFixedSize(pillWidth, pillHeight);

    PillIconButton::Look mic;
    mic.symbol = QStringLiteral("waveform");
    mic.pointSize = 13;
    mic.weight = 1.5;
    mic.hoverWeight = 2.0;
    mic.tint = DSColor::neutral700;
    mic.hoverTint = DSColor::neutral950;
    mic.frame = 18;
    auto *speak = new PillIconButton(mic, [vm = &m_viewModel] { vm->startLatchedDictation(); }, pill);
    speak->setToolTip(QStringLiteral("Speak instead"));
    speak->setAccessibleName(QStringLiteral("Speak instead"));
    // The 18 pt frame 9 pt in, its hit circle 5 pt larger all round.
    speak->move(9 + 9 - speak->width() / 2, (pillHeight - speak->height()) / 2);

    auto *divider = new Divider(pill);
    // The divider sits at 39: the 9 inset and 18 frame of the microphone, then 2 and a further 10.
    const int dividerX = 9 + 18 + 2 + 10;
    divider->setGeometry(dividerX, (pillHeight - 16) / 2, 1, 16);

    auto *field = new QLineEdit(pill);
    field->setFrame(false);
    field->setFont(DSFont::sf(13));
    field->setAttribute(Qt::WA_TranslucentBackground);
    field->setPlaceholderText(QStringLiteral("or ask solvane..."));
    field->setAccessibleName(QStringLiteral("Ask"));
    // The style sheet and palette together keep the field see-through so the pill's surface shows
    // behind the text.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    field->setText(m_viewModel.input());
    if (m_viewModel.inputOffered())
        field->selectAll();
    // Watched for key presses so eventFilter can report them and note Control+Return.
    field->installEventFilter(this);
    m_field = field;
    applyFieldColours();
    // Shows a masked request as typed: a control nobody typing without
    // looking uses.
    auto *eye = new RevealToggle(pill);
    eye->setToolTip(QStringLiteral("Show or hide what was typed"));
    // Only flips the model's flag; layoutField applies the echo mode and the eye's look on the
    // following refresh.
    connect(eye, &QAbstractButton::clicked, this,
            [vm = &m_viewModel] { vm->setInputRevealed(!vm->inputRevealed()); });
    m_eye = eye;
    layoutField();
    // textEdited fires for the user's edits and not for setText, so refresh putting the model's
    // text into the field does not feed back into the model.
    connect(field, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (onFieldEdited)
            onFieldEdited(text);
        m_viewModel.setInput(text);
    });
    // Return submits, with the Control state that eventFilter saved for this key.
    connect(field, &QLineEdit::returnPressed, this, &InputPill::submit);

    // Chips stack in this order: screenshot, screenshot error, dictation error (uncapped),
    // keyboard note, hold note.
    QList<QWidget *> chips;
    addScreenshotChips(chips);
    if (const auto error = m_viewModel.dictationError())
        chips << makeChip(QStringLiteral("mic.slash"), error->text, 0, error->settingsURL, this);
    if (const auto note = m_viewModel.keyboardNote())
        chips << makeChip(QStringLiteral("cursorarrow"), *note, 2, std::nullopt, this);
    if (const auto note = shownHoldNote(m_viewModel))
        chips << makeChip(QStringLiteral("exclamationmark.triangle.fill"), *note, 2, std::nullopt, this);

    // The field asks for the focus each time the text pill comes into view.
    QPointer<QLineEdit> focusField = field;
    QPointer<InputPill> self = this;
    // Deferred so the field is shown and parented before it takes focus; the guards cover the pill
    // or field being deleted in between.
    QTimer::singleShot(0, this, [self, focusField] {
        if (!self || !focusField)
            return;
        focusField->setFocus(Qt::OtherFocusReason);
        if (self->onTextPillShown)
            self->onTextPillShown();
    });
    return stack(pill, chips);
}

QWidget *InputPill::makeRecordingPill()
{
    auto *pill = new PillSurface(this, DSShape::capsule());
    pill->setFixedSize(pillWidth, pillHeight);

    PillIconButton::Look discardLook;
    discardLook.symbol = QStringLiteral("xmark");
    discardLook.pointSize = 9;
    discardLook.weight = 2.0;
    discardLook.hoverWeight = 2.0;
    discardLook.tint = DSColor::errorText;
    discardLook.hoverTint = DSColor::errorText;
    discardLook.frame = 22;
    auto *discard = new PillIconButton(discardLook, [vm = &m_viewModel] { vm->cancelRecording(); }, pill);
    discard->setToolTip(QStringLiteral("Discard"));
    discard->setAccessibleName(QStringLiteral("Discard recording"));
    // The discard button is centred 19 in: its 28 wide box starts at 5.
    discard->move(8 + 11 - discard->width() / 2, (pillHeight - discard->height()) / 2);

    PillIconButton::Look sendLook;
    sendLook.symbol = QStringLiteral("arrow.up");
    sendLook.pointSize = 11;
    sendLook.weight = 2.0;
    sendLook.hoverWeight = 2.0;
    sendLook.tint = DSColor::neutral0;
    sendLook.hoverTint = DSColor::neutral0;
    sendLook.frame = 26;
    sendLook.fill = DSColor::neutral950;
    sendLook.hoverDisc = false;
    auto *send = new PillIconButton(sendLook, [vm = &m_viewModel] { vm->endPushToTalk(); }, pill);
    send->setToolTip(QStringLiteral("Send"));
    send->setAccessibleName(QStringLiteral("Send recording"));
    // The send button's centre is 18 from the right edge, half its 26 frame plus 5.
    const int sendCentre = pillWidth - 5 - 13;
    send->move(sendCentre - send->width() / 2, (pillHeight - send->height()) / 2);

    auto *waveform = new WaveformView(m_services, pill);
    // The waveform runs from 34 (past the discard frame and 4 of gap) to 35 short of the right
    // edge (before the send frame and 4 of gap).
    const int waveLeft = 8 + 22 + 4;
    const int waveRight = pillWidth - 5 - 26 - 4;
    waveform->setGeometry(waveLeft, int((pillHeight - WaveformView::viewHeight) / 2), waveRight - waveLeft,
                          int(WaveformView::viewHeight));
    waveform->setLevel(m_viewModel.micLevel());
    m_waveform = waveform;
    // rebuild has already set m_row to recording before building this view, so this lays out any
    // transcript at once.
    layoutTranscript();
    // The buttons are raised above the waveform and transcript, which were created after them and
    // would otherwise cover them.
    discard->raise();
    send->raise();

    QList<QWidget *> chips;
    if (m_viewModel.showMicHint())
        chips << makeChip(QStringLiteral("mic.slash"), QStringLiteral("We can't hear you — check your mic."), 0,
                          std::nullopt, this);
    addScreenshotChips(chips);
    return stack(pill, chips);
}

void InputPill::layoutTranscript()
{
    // Does nothing outside the recording row, where there is no waveform to share the space with.
    if (!m_waveform || m_row != Row::recording)
        return;
    const int left = 8 + 22 + 4;
    const int right = pillWidth - 5 - 26 - 4;
    const int waveTop = int((pillHeight - WaveformView::viewHeight) / 2);
    const QString words = m_viewModel.dictatedText().simplified();
    // With no words yet, any transcript is hidden and the waveform takes the whole span between
    // the buttons.
    if (words.isEmpty()) {
        if (m_transcript)
            m_transcript->hide();
        m_waveform->setGeometry(left, waveTop, right - left, int(WaveformView::viewHeight));
        return;
    }
    if (!m_transcript) {
        // Parented to the pill, not to this widget, so it is placed in the pill's coordinates and
        // goes away with the pill.
        auto *transcript = new QLabel(m_waveform->parentWidget());
        transcript->setObjectName(QStringLiteral("transcript"));
        transcript->setTextFormat(Qt::PlainText);
        transcript->setFont(DSFont::sf(13));
        transcript->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        transcript->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_transcript = transcript;
    }
    // The words on the left, the newest kept in view; a short waveform on
    // the right still shows that the microphone hears.
    constexpr int shortWave = 44;
    constexpr int gap = 6;
    // The text gets the span less the short wave and the gap: (pillWidth − 69) − 50 = pillWidth −
    // 119.
    const int textWidth = right - left - shortWave - gap;
    QPalette palette = m_transcript->palette();
    // The ink is resolved each time, and changeEvent calls this again on a palette change so it
    // follows the appearance.
    palette.setColor(QPalette::WindowText, DSColor::neutral950.resolve(this));
    m_transcript->setPalette(palette);
    // Eliding on the left drops the oldest words first, so the newest stay visible.
    m_transcript->setText(m_transcript->fontMetrics().elidedText(words, Qt::ElideLeft, textWidth));
    // The accessible name keeps every word, not just the elided text shown.
    m_transcript->setAccessibleName(words);
    m_transcript->setGeometry(left, 0, textWidth, pillHeight);
    m_transcript->show();
    m_waveform->setGeometry(right - shortWave, waveTop, shortWave, int(WaveformView::viewHeight));
}

void InputPill::rebuild()
{
    // A cross-fade still running is stopped and its picture deleted before a new view is made, so
    // two leaving pictures never pile up.
    m_crossFade.cancel();
    if (m_leaving)
        delete m_leaving;
    const Row previous = m_row;
    const bool hadView = m_current != nullptr;
    m_key = stateKey();
    // The key and row are updated before makeView, which builds from m_row and from the model.
    m_row = rowFor(m_viewModel);
    QWidget *old = m_current;
    // The text field being typed in, when a chip comes or goes and the
    // text pill is built anew: the new field goes on from where the user
    // is. Left to Qt, hiding the old field would hand the focus on as a Tab
    // does, selecting all the text, and the next key would replace it.
    const QPointer<QLineEdit> oldField = m_field;
    // Read before the new view replaces the field, while the old field still holds the focus.
    const bool typing = oldField && oldField->hasFocus();
    m_screenshotChip = nullptr;
    m_rowView = nullptr;
    m_lines.clear();
    m_current = makeView();
    // Each new view is sized to its hint and placed at the origin; resizeEvent keeps it there.
    m_current->resize(m_current->sizeHint());
    m_current->move(0, 0);
    m_current->show();
    // Cursor and selection carry over only when both fields hold the same text, so positions are
    // never applied to different text.
    if (oldField && m_field && oldField->text() == m_field->text()) {
        const int cursor = oldField->cursorPosition();
        if (oldField->hasSelectedText()) {
            // The anchor is the selection's far end from the cursor: a selection 2–7 with the
            // cursor at 2 gives an anchor of 7 and setSelection(7, −5), keeping the cursor at 2.
            const int anchor = cursor == oldField->selectionStart() ? oldField->selectionEnd() : oldField->selectionStart();
            m_field->setSelection(anchor, cursor - anchor);
        } else {
            m_field->setCursorPosition(cursor);
        }
    }
    if (typing && m_field)
        m_field->setFocus(Qt::OtherFocusReason);
    // The size hint now comes from the new view, so the layout and the hosting panel are told to
    // read it again.
    updateGeometry();
    // Run only on a real change of row, not when the first view is built.
    if (hadView && previous == Row::textPill && m_row != Row::textPill && onTextPillHidden)
        onTextPillHidden();
    if (m_row == Row::recording && (!hadView || previous != Row::recording) && onRecordingShown)
        onRecordingShown();
    if (!old)
        return;
    // The old view goes later: a change can come from inside one of its
    // own controls (Return in the text field submits), which must not be
    // deleted under its own feet.
    if (!isVisible() || m_services.reduceMotion() || (hadView && previous == m_row)) {
        old->hide();
        old->deleteLater();
        return;
    }
    // The leaving view fades out as a picture above the new one: graphics
    // effects cannot be nested under the reveal's.
    auto *snapshot = new FadingSnapshot(old->grab(), this);
    snapshot->move(old->pos());
    snapshot->resize(old->size());
    old->hide();
    old->deleteLater();
    snapshot->show();
    snapshot->raise();
    m_leaving = snapshot;
    QPointer<FadingSnapshot> leaving = snapshot;
    // The snapshot's opacity follows 1 − t and it deletes itself at the end; m_crossFade.restart()
    // ties the run to the slot that the next rebuild cancels.
    ClockAnimation::run(
        m_services.clock, rowAnimation, ClockAnimation::easeInOut(),
        [leaving](qreal t) {
            if (!leaving)
                return;
            leaving->setOpacity(1 - t);
            if (t >= 1.0)
                leaving->deleteLater();
        },
        m_crossFade.restart());
}

// Picks the echo mode from the model's masked and revealed flags and places the field and the eye
// along the pill.
void InputPill::layoutField()
{
    if (!m_field)
        return;
    const bool masked = m_viewModel.inputMasked();
    const bool shown = !masked || m_viewModel.inputRevealed();
    // The echo mode is set only when it differs from the field's.
    if (m_field->echoMode() != (shown ? QLineEdit::Normal : QLineEdit::Password))
        m_field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    // The field, and the eye at its end while its text is masked.
    const int dividerX = 9 + 18 + 2 + 10;
    // The field starts at 50: past the divider at 39, its 1 width and 10 of gap.
    const int fieldX = dividerX + 1 + 10;
    // At least 20 high, taller if the field asks for it, and centred vertically.
    const int fieldHeight = std::max(20, m_field->sizeHint().height());
    int right = pillWidth - 14;
    if (m_eye) {
        m_eye->setVisible(masked);
        if (auto *toggle = qobject_cast<RevealToggle *>(m_eye.data())) {
            toggle->setRevealed(shown);
            // Named for what it shows: the sign-in's eyes show passwords.
            toggle->setAccessibleName(shown ? QStringLiteral("Hide the request") : QStringLiteral("Show the request"));
        }
        // The eye is always placed at the right end, 14 in, even when hidden, so showing it needs
        // no further layout.
        m_eye->move(right - m_eye->width(), (pillHeight - m_eye->height()) / 2);
        // Only a masked field gives up the eye's width and 4 of gap; otherwise it reaches to 14
        // short of the edge.
        if (masked)
            right -= m_eye->width() + 4;
    }
    m_field->setGeometry(fieldX, (pillHeight - fieldHeight) / 2, right - fieldX, fieldHeight);
}

void InputPill::applyFieldColours()
{
    if (!m_field)
        return;
    // Resolved for the appearance the pill is shown in, and again when it changes.
    QPalette palette = m_field->palette();
    const QColor ink = DSColor::neutral950.resolve(this);
    // Faded ink for the prompt, still 4.5 : 1 on the translucent pill over a
    // busy desktop in either appearance.
    QColor placeholder = ink;
    // The placeholder is the same ink at 60 % alpha.
    placeholder.setAlphaF(0.6);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    m_field->setPalette(palette);
}

void InputPill::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change is how a new appearance arrives, so the field and the transcript resolve
    // their colours again.
    if (event->type() == QEvent::PaletteChange) {
        applyFieldColours();
        layoutTranscript();
    }
}

void InputPill::submit()
{
    // Read and cleared together, so a Control from one key press never carries over to a later
    // submit.
    const bool withControl = std::exchange(m_returnWithControl, false);
    // The request comes from the model, not the field, and is trimmed; a blank request is not
    // sent.
    const QString request = m_viewModel.input().trimmed();
    if (request.isEmpty())
        return;
    if (m_onSubmit)
        m_onSubmit(request, withControl);
}

QSize InputPill::sizeHint() const
{
    // Before any view exists the bare pill size is reported.
    return m_current ? m_current->sizeHint() : QSize(pillWidth, pillHeight);
}

void InputPill::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The current view and any leaving picture both stay at the origin, so the picture keeps
    // covering the spot the new view fills.
    for (QWidget *view : {m_current.data(), m_leaving.data()})
        if (view)
            view->move(0, 0);
}

} // namespace solvane
