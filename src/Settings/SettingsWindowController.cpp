#include "Settings/SettingsWindowController.h"

#include "DesignSystem/RoomyWindowChrome.h"
#include "Foundation/ProcessTuning.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QVBoxLayout>

namespace solvane {

namespace {

// A close request goes to the controller, which drops the window. The event
// itself is accepted, so that quitting the application (which asks every
// window to close) is never held up by this one.
class SettingsWindow final : public QWidget
{
public:
    explicit SettingsWindow(std::function<void()> onCloseRequest)
        : m_onCloseRequest(std::move(onCloseRequest))
    {
        setWindowTitle(QString::fromLatin1(SettingsWindowController::windowTitle));
        setObjectName(QStringLiteral("settingsWindow"));
        setAccessibleName(QString::fromLatin1(SettingsWindowController::windowTitle));
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->accept();
        if (m_onCloseRequest)
            QMetaObject::invokeMethod(this, [request = m_onCloseRequest] { request(); }, Qt::QueuedConnection);
    }

private:
    std::function<void()> m_onCloseRequest;
};

void bringForward(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

SettingsWindowController::SettingsWindowController(ContentFactory makeContent, const CompositorStatus &compositor,
                                                   DesktopScreens screens)
    : m_makeContent(std::move(makeContent))
    , m_compositor(compositor)
    , m_screens(std::move(screens))
    , m_self(std::make_shared<SettingsWindowController *>(this))
{
}

SettingsWindowController::~SettingsWindowController()
{
    *m_self = nullptr;
    delete m_window.data();
}

void SettingsWindowController::show()
{
    if (m_window) {
        bringForward(m_window);
        return;
    }
    std::weak_ptr<SettingsWindowController *> weak = m_self;
    auto *window = new SettingsWindow([weak] {
        if (auto self = weak.lock(); self && *self)
            (*self)->tearDown();
    });
    RoomyWindowChrome::apply(window, m_compositor);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (QWidget *content = m_makeContent ? m_makeContent() : nullptr)
        layout->addWidget(content);
    RoomyWindowChrome::resizeBody(window, bodySize, true);
    if (const std::optional<ScreenArea> screen = m_screens.at(m_screens.pointerPosition())) {
        const QRect area = screen->workArea;
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    m_window = window;
    ++m_built;
    bringForward(window);
}

void SettingsWindowController::tearDown()
{
    if (QWidget *window = m_window) {
        m_window = nullptr;
        window->hide();
        // Deleted later: a control inside the window may be what asked.
        window->deleteLater();
        // The window was among the largest things the application held; its
        // memory goes back to the system once it is gone.
        QTimer::singleShot(2000, [] { releaseFreedMemory(); });
    }
}

} // namespace solvane
