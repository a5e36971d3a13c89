/*
 * Answers accessibility questions about other applications over the AT-SPI D-Bus protocol, on a
 * private connection to the accessibility bus that a worker thread looks up and opens when the
 * object is built. Each query coroutine goes through call, which waits for that connection, sends
 * one method call and turns a D-Bus error into an AccessibilityError; the others unpack
 * properties, states, children, extents and text from its reply. Focus is tracked from focus and
 * state-change events, pushed to focusChanges subscribers, and where no event fits, by
 * breadth-first searches shared between concurrent callers through FocusSearch. Per-service caches
 * spare round trips: four of them are cleared whole on reaching maxKnownParents entries, and
 * parents, active windows and content origins also expire with the clock.
 */
#include "Platform/Accessibility/AtspiAccessibility.h"

#include "Foundation/Deadline.h"
#include "Foundation/Worker.h"
#include "Platform/Accessibility/X11WindowOrigin.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFutureWatcher>
#include <QTimer>
#include <algorithm>
#include <deque>

#include <QCoro/QCoroDBusPendingCall>

namespace solvane {

namespace {

// Interface, object and bus names of the AT-SPI protocol and the D-Bus properties interface, built
// once and shared by every call.
const QString kProperties = QString::fromLatin1("org.freedesktop.DBus.Properties");
const QString kAccessible = QString::fromLatin1("org.a11y.atspi.Accessible");
const QString kComponent = QString::fromLatin1("org.a11y.atspi.Component");
const QString kText = QString::fromLatin1("org.a11y.atspi.Text");
const QString kApplication = QString::fromLatin1("org.a11y.atspi.Application");
const QString kEditableText = QString::fromLatin1("org.a11y.atspi.EditableText");
const QString kRegistry = QString::fromLatin1("org.a11y.atspi.Registry");
const QString kRootPath = QString::fromLatin1("/org/a11y/atspi/accessible/root");
// Argument list for methods that take none.
const QVariantList kNoArguments;
const QString kNullPath = QString::fromLatin1("/org/a11y/atspi/null");
const QString kBusName = QString::fromLatin1("solvane-accessibility");
// Coordinate types passed to GetExtents, GetCharacterExtents and GetRangeExtents: screen-relative
// and window-relative.
constexpr uint kScreenCoordinates = 0;
constexpr uint kWindowCoordinates = 1;
// Ranges longer than this are bounded by their first and last characters.
constexpr int longRange = 200;

// Arguments of a method call (no braced lists: GCC 12 miscompiles
// initializer lists inside co_await expressions).
template<typename... T>
QVariantList args(const T &...values)
{
    // Each value is wrapped as its own C++ type, so args(0, -1) sends two ints and args(interface,
    // name) two strings; the D-Bus signature follows the types given.
    QVariantList list;
    (list.append(QVariant::fromValue(values)), ...);
    return list;
}

int milliseconds(Duration timeout)
{
    // A timeout already spent (zero or negative) still gives a call 1 ms, and 90 s is cut to 60
    // 000 ms, so the value always fits the int that the D-Bus and QTimer calls take.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    return int(std::clamp<decltype(ms)>(ms, 1, 60'000));
}

AccessibilityError errorOf(const QDBusError &error)
{
    // Groups D-Bus errors by what callers do with them: no answer in time, a peer or object that
    // is gone, a missing method, interface or property, and everything else as failed.
    switch (error.type()) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return AccessibilityError::timedOut;
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::Disconnected:
        return AccessibilityError::invalidElement;
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownProperty:
    case QDBusError::NotSupported:
        return AccessibilityError::notSupported;
    default:
        return AccessibilityError::failed;
    }
}

// "(so)": a reference to an object on the bus.
std::optional<AccessibleElement> readReference(const QDBusArgument &argument)
{
    // Reads one (so) structure from the argument's current position, so referencesFrom can call it
    // repeatedly inside an array; an empty service or the null path means no element.
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    if (service.isEmpty() || path.path() == kNullPath)
        return std::nullopt;
    return AccessibleElement{service, path.path()};
}

std::optional<AccessibleElement> referenceFrom(const QVariant &value)
{
    // A value read through Properties.Get arrives as a QDBusArgument still to be demarshalled; any
    // other variant gives no element.
    if (value.canConvert<QDBusArgument>())
        return readReference(value.value<QDBusArgument>());
    return std::nullopt;
}

QList<AccessibleElement> referencesFrom(const QVariant &value)
{
    QList<AccessibleElement> result;
    if (!value.canConvert<QDBusArgument>())
        return result;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        // Null references are dropped, so the list may be shorter than the array, while
        // readReference still consumes each entry and the loop reaches the end.
        if (auto element = readReference(argument))
            result << *element;
    }
    argument.endArray();
    return result;
}

QRect rectFrom(const QVariant &value)
{
    // Reads an (iiii) structure in the order x, y, width, height.
    int x = 0, y = 0, width = 0, height = 0;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return QRect(x, y, width, height);
}

} // namespace

// Outcome of the worker's lookup, carried back to the object's thread: whether the session's
// IsEnabled switch read true, and whether the private connection opened.
struct AtspiAccessibility::BusLookup
{
    bool enabled = false;
    bool connected = false;
};

// The connection name carries this object's address in hex, so two instances open separate
// connections and each destructor closes only its own; m_bus is a named but never opened
// connection until finishConnecting replaces it.
AtspiAccessibility::AtspiAccessibility(std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock))
    , m_busName(kBusName + QString::number(quintptr(this), 16))
    , m_bus(QString::fromLatin1("solvane-accessibility-unconnected"))
{
    startConnecting();
}

// Callers still waiting in whenConnected are woken with false before the connection is closed.
AtspiAccessibility::~AtspiAccessibility()
{
    for (const auto &waiter : std::exchange(m_connectWaiters, {}))
        waiter->fire(false);
    QDBusConnection::disconnectFromBus(m_busName);
}

// Runs on a worker with blocking calls of at most 500 ms each: the launcher's IsEnabled property,
// then its GetAddress. A session bus that is down leaves both flags false; a failed IsEnabled read
// leaves enabled false but the address is still tried.
AtspiAccessibility::BusLookup AtspiAccessibility::lookUpBus(const QString &connectionName)
{
    BusLookup lookup;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return lookup;
    const QString launcher = QString::fromLatin1("org.a11y.Bus");
    const QString launcherPath = QString::fromLatin1("/org/a11y/bus");

    QDBusMessage isEnabled = QDBusMessage::createMethodCall(launcher, launcherPath, kProperties, QString::fromLatin1("Get"));
    isEnabled << QString::fromLatin1("org.a11y.Status") << QString::fromLatin1("IsEnabled");
    const QDBusMessage enabledReply = session.call(isEnabled, QDBus::Block, 500);
    if (enabledReply.type() == QDBusMessage::ReplyMessage && !enabledReply.arguments().isEmpty())
        lookup.enabled = enabledReply.arguments().first().value<QDBusVariant>().variant().toBool();

    QDBusMessage getAddress = QDBusMessage::createMethodCall(launcher, launcherPath, launcher, QString::fromLatin1("GetAddress"));
    const QDBusMessage addressReply = session.call(getAddress, QDBus::Block, 500);
    if (addressReply.type() != QDBusMessage::ReplyMessage || addressReply.arguments().isEmpty())
        return lookup;
    const QString address = addressReply.arguments().first().toString();
    // connectToBus registers the connection under connectionName, so the object's thread can later
    // pick it up by that name.
    lookup.connected = QDBusConnection::connectToBus(address, connectionName).isConnected();
    return lookup;
}

// Does nothing while a lookup runs or after one succeeded, so at most one lookup is in flight;
// after a failed lookup a later call starts a new one.
void AtspiAccessibility::startConnecting()
{
    if (m_connecting || m_connected)
        return;
    m_connecting = true;
    // The watcher is a child of this object, so its finished signal reaches finishConnecting on
    // the object's thread, and only while the object lives.
    auto *watcher = new QFutureWatcher<BusLookup>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        finishConnecting(watcher->result());
        watcher->deleteLater();
    });
    // The name is copied so the worker's lambda reads nothing from the object.
    const QString name = m_busName;
    watcher->setFuture(QtConcurrent::run([name] { return lookUpBus(name); }));
}

// A lookup that read the switch off leaves m_enabled as it was, since enableAccessibility or a
// status signal may already have set it.
void AtspiAccessibility::finishConnecting(const BusLookup &lookup)
{
    m_connecting = false;
    if (lookup.enabled)
        m_enabled = true;
    // The status match rule is added once for the object's life, even when the lookup failed, so
    // later switch changes still reach onStatusChanged.
    if (!m_watchingStatus) {
        // The worker has opened the session bus by now; a match rule makes no round trip.
        m_watchingStatus = QDBusConnection::sessionBus().connect(
            QString::fromLatin1("org.a11y.Bus"), QString::fromLatin1("/org/a11y/bus"), kProperties,
            QString::fromLatin1("PropertiesChanged"), this, SLOT(onStatusChanged(QString, QVariantMap, QStringList)));
    }
    if (lookup.connected) {
        // Swaps the placeholder for the connection the worker opened under m_busName.
        m_bus = QDBusConnection(m_busName);
        // Toolkits send focus events only while someone listens for them.
        for (const char *event : {"object:state-changed:focused", "focus:"}) {
            // The registration replies are not awaited; a failed registration only means fewer
            // focus events, and searches cover the rest.
            QDBusMessage registration = QDBusMessage::createMethodCall(kRegistry, QString::fromLatin1("/org/a11y/atspi/registry"), kRegistry,
                                                                       QString::fromLatin1("RegisterEvent"));
            registration << QString::fromLatin1(event);
            m_bus.asyncCall(registration, 500);
        }
        m_bus.connect(QString(), QString(), QString::fromLatin1("org.a11y.atspi.Event.Object"), QString::fromLatin1("StateChanged"), this,
                      SLOT(onStateChanged(QString, int, int, QDBusVariant, QDBusMessage)));
        m_bus.connect(QString(), QString(), QString::fromLatin1("org.a11y.atspi.Event.Focus"), QString::fromLatin1("Focus"), this,
                      SLOT(onFocusEvent(QString, int, int, QDBusVariant, QDBusMessage)));
        // Set only after the signal handlers are connected, so no query sees a connection without
        // them.
        m_connected = true;
    }
    // Every caller waiting so far learns the outcome; after a failure m_connecting is already
    // false, so later whenConnected calls return false at once until startConnecting runs again.
    for (const auto &waiter : std::exchange(m_connectWaiters, {}))
        waiter->fire(lookup.connected);
}

// Returns at once when connected or when no lookup runs; otherwise waits for finishConnecting or
// the timeout, whichever fires the waker first.
QCoro::Task<bool> AtspiAccessibility::whenConnected(Duration timeout)
{
    if (m_connected)
        co_return true;
    if (!m_connecting)
        co_return false;
    auto waker = std::make_shared<Waker>();
    m_connectWaiters.push_back(waker);
    // The timer fires the same waker with false, bounding the wait when the lookup is slow.
    QTimer::singleShot(std::chrono::milliseconds(milliseconds(timeout)), [waker] { waker->fire(false); });
    WakerAwaiter awaiter(waker);
    co_await awaiter;
    co_return waker->result();
}

// Needs both the private connection and the session's IsEnabled switch; the switch can turn off
// later through onStatusChanged.
bool AtspiAccessibility::isTrusted() const
{
    return m_connected && m_enabled;
}

// Only a change of IsEnabled on org.a11y.Status updates m_enabled; other launcher properties are
// ignored.
void AtspiAccessibility::onStatusChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
{
    if (interface == QLatin1String("org.a11y.Status") && changed.contains(QString::fromLatin1("IsEnabled")))
        m_enabled = changed.value(QString::fromLatin1("IsEnabled")).toBool();
}

// The element is named by the signal's sender and object path. Any focused-state change clears the
// keyboard holders, which stand only until the next focus event; a loss clears m_focus only when
// it names the element that lost focus.
void AtspiAccessibility::onStateChanged(const QString &kind, int detail1, int, const QDBusVariant &, const QDBusMessage &message)
{
    if (kind != QLatin1String("focused"))
        return;
    const AccessibleElement element{message.service(), message.path()};
    m_keyboardHolders.clear();
    if (detail1)
        focusGained(element);
    else if (m_focus == element)
        m_focus.reset();
}

void AtspiAccessibility::onFocusEvent(const QString &, int, int, const QDBusVariant &, const QDBusMessage &message)
{
    focusGained(AccessibleElement{message.service(), message.path()});
}

// A repeated event for the current focus clears the keyboard holders but notifies nobody. A new
// focus is also stored for its application, which focusedElement(application) checks first;
// subscribers whose stream ended are dropped before the rest are pushed the element.
void AtspiAccessibility::focusGained(const AccessibleElement &element)
{
    m_keyboardHolders.clear();
    if (m_focus == element)
        return;
    m_focus = element;
    m_applicationFocus.insert(element.service, element);
    std::erase_if(m_subscribers, [](const auto &subscriber) { return subscriber.isTerminated(); });
    for (const auto &subscriber : m_subscribers)
        subscriber.push(element);
}

// Each call adds a subscriber that receives every later new focus; it is removed at the first
// focus change after its stream ends.
AsyncStream<AccessibleElement> AtspiAccessibility::focusChanges()
{
    auto [stream, continuation] = AsyncStream<AccessibleElement>::create();
    m_subscribers.push_back(continuation);
    return std::move(stream);
}

// Path of every element query: waits for the connection if needed, refuses a null element, then
// sends the call with the timeout clamped by milliseconds. A D-Bus error reply becomes an
// AccessibilityError through errorOf; any other reply is returned whole for the caller to unpack.
QCoro::Task<AxResult<QDBusMessage>> AtspiAccessibility::call(const AccessibleElement &element, const QString &interface,
                                                            const char *method, const QVariantList &arguments, Duration timeout)
{
    // The connection is checked before the element, so a null element while disconnected reports
    // notEnabled.
    if (!m_connected && !co_await whenConnected(timeout))
        co_return AccessibilityError::notEnabled;
    if (element.isNull())
        co_return AccessibilityError::invalidElement;
    QDBusMessage message = QDBusMessage::createMethodCall(element.service, element.path, interface, QString::fromLatin1(method));
    message.setArguments(arguments);
    QDBusPendingCall pending = m_bus.asyncCall(message, milliseconds(timeout));
    co_await pending;
    const QDBusMessage reply = pending.reply();
    if (reply.type() == QDBusMessage::ErrorMessage)
        co_return errorOf(QDBusError(reply));
    co_return reply;
}

// Reads through Properties.Get; the value arrives wrapped in a variant, unwrapped here, so a
// reference property still comes out as a QDBusArgument for referenceFrom.
QCoro::Task<AxResult<QVariant>> AtspiAccessibility::property(const AccessibleElement &element, const QString &interface,
                                                            const char *name, Duration timeout)
{
    const QVariantList request = args(interface, QString::fromLatin1(name));
    auto reply = co_await call(element, kProperties, "Get", request, timeout);
    if (!reply)
        co_return reply.error();
    const auto arguments = reply.value().arguments();
    if (arguments.isEmpty())
        co_return AccessibilityError::failed;
    co_return arguments.first().value<QDBusVariant>().variant();
}

QCoro::Task<AxResult<QStringList>> AtspiAccessibility::interfaces(const AccessibleElement &element, Duration timeout)
{
    auto reply = co_await call(element, kAccessible, "GetInterfaces", kNoArguments, timeout);
    if (!reply)
        co_return reply.error();
    const auto arguments = reply.value().arguments();
    if (arguments.isEmpty())
        co_return AccessibilityError::failed;
    // An empty interface list means the element offers none; an absent reply argument is failed.
    co_return qdbus_cast<QStringList>(arguments.first());
}

// Applications are the children of the registry's desktop root.
QCoro::Task<AxResult<QList<AccessibleElement>>> AtspiAccessibility::applications(Duration timeout)
{
    const AccessibleElement desktop{kRegistry, kRootPath};
    co_return co_await children(desktop, timeout);
}

// Sets the session's IsEnabled switch, joins the accessibility bus if not yet joined and, given a
// pid, looks for that process on the bus. The deadline spans the whole call, but the wait for the
// connection may use the full timeout on its own.
QCoro::Task<AxResult<Unit>> AtspiAccessibility::enableAccessibility(std::optional<qint32> pid, Duration timeout)
{
    const Deadline deadline = Deadline(m_clock, timeout);
    QDBusMessage set = QDBusMessage::createMethodCall(QString::fromLatin1("org.a11y.Bus"), QString::fromLatin1("/org/a11y/bus"),
                                                      QString::fromLatin1("org.freedesktop.DBus.Properties"), QString::fromLatin1("Set"));
    set << QString::fromLatin1("org.a11y.Status") << QString::fromLatin1("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    // The switch lives on the session bus, so this works before the private connection exists.
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(set, milliseconds(timeout));
    co_await pending;
    if (pending.isError())
        co_return errorOf(pending.error());
    m_enabled = true;
    if (!m_connected) {
        startConnecting();
        if (!co_await whenConnected(timeout))
            co_return AccessibilityError::notEnabled;
    }
    if (!pid)
        co_return Unit{};
    // The application answers once it has joined the bus.
    auto application = co_await applicationElement(*pid, deadline.remaining());
    if (!application)
        co_return application.error() == AccessibilityError::invalidElement ? AccessibilityError::timedOut : application.error();
    // Web engines keep their tree closed until an assistive technology reads
    // the application's attributes, as screen readers do when they meet an
    // application; the answer itself is of no use here. Nothing session-wide
    // is touched for this. A read that did not happen in time is "not yet",
    // so the caller tries again (the application is known by then, and the
    // next attempt has its whole timeout for the read); an application that
    // cannot answer it has no such tree to open.
    if (deadline.passed())
        co_return AccessibilityError::timedOut;
    auto attributes = co_await call(application.value(), kAccessible, "GetAttributes", kNoArguments, deadline.remaining());
    // Only a read that timed out fails; any other error, such as notSupported, still counts as
    // success.
    if (!attributes && attributes.error() == AccessibilityError::timedOut)
        co_return AccessibilityError::timedOut;
    co_return Unit{};
}

// Known pids are searched first; otherwise each application not yet in m_pids is asked its pid in
// turn until one matches, and processId caches every answer, so later calls skip those services.
// With no match, summon sets the switch again and invalidElement is returned.
QCoro::Task<AxResult<AccessibleElement>> AtspiAccessibility::applicationElement(qint32 pid, Duration timeout)
{
    for (auto it = m_pids.cbegin(); it != m_pids.cend(); ++it) {
        if (it.value() == pid)
            co_return AccessibleElement{it.key(), kRootPath};
    }
    const Deadline deadline = Deadline(m_clock, timeout);
    auto apps = co_await applications(timeout);
    if (!apps)
        co_return apps.error();
    for (const auto &app : apps.value()) {
        // A service already in m_pids failed the scan above, so asking it again could not match.
        if (m_pids.contains(app.service))
            continue;
        if (deadline.passed())
            co_return AccessibilityError::timedOut;
        auto appPid = co_await processId(app, deadline.remaining());
        if (appPid && appPid.value() == pid)
            co_return AccessibleElement{app.service, kRootPath};
    }
    summon(pid);
    co_return AccessibilityError::invalidElement;
}

void AtspiAccessibility::greet(const QString &service)
{
    // Web engines keep their pages' tree closed until an assistive
    // technology reads the application's attributes, as screen readers do
    // when they meet an application: done once for every application whose
    // focus is asked for. The answer is of no use.
    if (m_greeted.contains(service) || !m_connected)
        return;
    // Marked before the call, so each service is greeted once for this object's life; the reply is
    // not awaited.
    m_greeted.insert(service);
    const QDBusMessage read = QDBusMessage::createMethodCall(service, kRootPath, kAccessible, QString::fromLatin1("GetAttributes"));
    m_bus.asyncCall(read, 500);
}

void AtspiAccessibility::summon(qint32 pid)
{
    // A web engine started without flags joins the bus only when it sees the
    // session's switch set, which may have happened before it started: the
    // switch is set again, once for every process not found on the bus.
    if (pid <= 0 || m_summoned.contains(pid))
        return;
    // Marked before the call, so a process is summoned at most once even if it never appears.
    m_summoned.insert(pid);
    QDBusMessage set = QDBusMessage::createMethodCall(QString::fromLatin1("org.a11y.Bus"), QString::fromLatin1("/org/a11y/bus"), kProperties,
                                                      QString::fromLatin1("Set"));
    set << QString::fromLatin1("org.a11y.Status") << QString::fromLatin1("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().asyncCall(set, 500);
}

// Both reads are started before either is awaited, so their round trips overlap. A missing Version
// (notSupported) still gives a toolkit with an empty version; results are cached per service until
// the cache reaches maxKnownParents entries and is cleared whole.
QCoro::Task<AxResult<AccessibleToolkit>> AtspiAccessibility::toolkit(const AccessibleElement &application, Duration timeout)
{
    if (auto it = m_toolkits.constFind(application.service); it != m_toolkits.cend())
        co_return it.value();
    const AccessibleElement root{application.service, kRootPath};
    auto nameAsked = property(root, kApplication, "ToolkitName", timeout);
    auto versionAsked = property(root, kApplication, "Version", timeout);
    auto name = co_await std::move(nameAsked);
    auto version = co_await std::move(versionAsked);
    if (!name)
        co_return name.error();
    if (!version && version.error() != AccessibilityError::notSupported)
        co_return version.error();
    AccessibleToolkit found{name.value().toString(), version ? version.value().toString() : QString()};
    if (m_toolkits.size() >= maxKnownParents)
        m_toolkits.clear();
    m_toolkits.insert(application.service, found);
    co_return found;
}

// Asks the bus daemon for the process id behind a service name on the accessibility connection,
// caching it per service.
QCoro::Task<AxResult<qint32>> AtspiAccessibility::processId(const AccessibleElement &element, Duration timeout)
{
    if (!m_connected && !co_await whenConnected(timeout))
        co_return AccessibilityError::notEnabled;
    if (auto it = m_pids.constFind(element.service); it != m_pids.cend())
        co_return it.value();
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1("org.freedesktop.DBus"), QString::fromLatin1("/org/freedesktop/DBus"),
                                                          QString::fromLatin1("org.freedesktop.DBus"),
                                                          QString::fromLatin1("GetConnectionUnixProcessID"));
    message << element.service;
    QDBusPendingCall pending = m_bus.asyncCall(message, milliseconds(timeout));
    co_await pending;
    if (pending.isError())
        co_return errorOf(pending.error());
    // A reply without an argument reads as pid 0.
    const qint32 pid = qint32(pending.reply().arguments().value(0).toUInt());
    m_pids.insert(element.service, pid);
    co_return pid;
}

// Tries the element the last focus event named, then the first application whose window is active.
// whenConnected is given the whole timeout, so the later steps share what it leaves of the
// deadline.
QCoro::Task<AxResult<std::optional<AccessibleElement>>> AtspiAccessibility::focusedElement(Duration timeout)
{
    const Deadline deadline = Deadline(m_clock, timeout);
    if (!co_await whenConnected(timeout) || !m_enabled)
        co_return AccessibilityError::notEnabled;
    if (m_focus && !deadline.passed()) {
        const AccessibleElement candidate = *m_focus;
        auto focusedStates = co_await states(candidate, deadline.remaining());
        // Still focused: resolved to the element holding the keyboard. A lost focus or any error
        // other than a timeout falls through to the scan.
        if (focusedStates && focusedStates.value().has(AccessibleState::focused))
            co_return co_await keyboardHolder(candidate, focusedStates.value(), deadline.remaining());
        if (!focusedStates && focusedStates.error() == AccessibilityError::timedOut)
            co_return focusedStates.error();
    }
    // No focus event seen (the focus predates us, or it moved to an
    // application that reports none): look in the application whose window is active.
    if (deadline.passed())
        co_return AccessibilityError::timedOut;
    auto apps = co_await applications(deadline.remaining());
    if (!apps)
        co_return apps.error();
    // Applications are tried in the registry's order; the first with an active window decides,
    // even when it yields no focused element.
    for (const auto &app : apps.value()) {
        if (deadline.passed())
            co_return AccessibilityError::timedOut;
        auto window = co_await focusedWindow(app, deadline.remaining());
        // A failed or empty window lookup only skips this application.
        if (!window || !window.value())
            continue;
        if (deadline.passed())
            co_return AccessibilityError::timedOut;
        // What an earlier search of this application found is checked first.
        const AccessibleElement active = app;
        co_return co_await focusedElement(active, deadline.remaining());
    }
    co_return std::optional<AccessibleElement>();
}

// Checks the last focus known for this application before starting or joining a search of its
// active window; a stored focus that no longer says focused is passed over, not removed.
QCoro::Task<AxResult<std::optional<AccessibleElement>>> AtspiAccessibility::focusedElement(const AccessibleElement &application,
                                                                                          Duration timeout)
{
    const Deadline deadline = Deadline(m_clock, timeout);
    greet(application.service);
    if (auto it = m_applicationFocus.constFind(application.service); it != m_applicationFocus.cend()) {
        const AccessibleElement candidate = it.value();
        auto focusedStates = co_await states(candidate, deadline.remaining());
        if (focusedStates && focusedStates.value().has(AccessibleState::focused))
            co_return co_await keyboardHolder(candidate, focusedStates.value(), deadline.remaining());
        if (!focusedStates && focusedStates.error() == AccessibilityError::timedOut)
            co_return focusedStates.error();
    }
    if (deadline.passed())
        co_return AccessibilityError::timedOut;
    co_return co_await searchedFocus(application, deadline.remaining());
}

// One running search shared by its callers: waiters are fired after result is set and done is
// true, and callers arriving later read result directly. The result starts as "nothing found".
struct AtspiAccessibility::FocusSearch
{
    bool done = false;
    AxResult<std::optional<AccessibleElement>> result{std::optional<AccessibleElement>()};
    std::vector<std::shared_ptr<Waker>> waiters;
};

// At most one search per application runs at a time: a caller finding one in m_focusSearches waits
// on it. A caller's timeout bounds only its own wait; the search keeps its own focusSearchTimeout
// and finishes for those still waiting.
QCoro::Task<AxResult<std::optional<AccessibleElement>>> AtspiAccessibility::searchedFocus(const AccessibleElement &application,
                                                                                         Duration timeout)
{
    std::shared_ptr<FocusSearch> search = m_focusSearches.value(application.service);
    if (!search) {
        search = std::make_shared<FocusSearch>();
        m_focusSearches.insert(application.service, search);
        auto running = runFocusSearch(QPointer<AtspiAccessibility>(this), application, search);
        Q_UNUSED(running);
    }
    if (!search->done) {
        auto waker = std::make_shared<Waker>();
        search->waiters.push_back(waker);
        QTimer::singleShot(std::chrono::milliseconds(milliseconds(timeout)), [waker] { waker->fire(false); });
        WakerAwaiter awaiter(waker);
        // The timer fires false, which becomes timedOut; the finished search fires true.
        if (!co_await awaiter)
            co_return AccessibilityError::timedOut;
    }
    const AxResult<std::optional<AccessibleElement>> found = search->result;
    co_return found;
}

// Finds the application's active window, then searches below it for a focused element, visiting at
// most 400 elements. The outcome is stored for the application, the search leaves m_focusSearches
// and every waiter is woken.
QCoro::Task<void> AtspiAccessibility::runFocusSearch(QPointer<AtspiAccessibility> self, AccessibleElement application,
                                                     std::shared_ptr<FocusSearch> search)
{
    // Started by a live object, which the first await may outlive.
    Q_ASSERT(self);
    const Deadline deadline(self->m_clock, focusSearchTimeout);
    AxResult<std::optional<AccessibleElement>> result{std::optional<AccessibleElement>()};
    // The active window, then the search below it; `self` is asked after
    // every call, as the search may outlive it.
    auto all = co_await self->windows(application, deadline.remaining());
    std::optional<AccessibleElement> window;
    // A failed window list is the search's result; a list with no active window leaves the result
    // as "nothing found".
    if (!all) {
        result = all.error();
    } else {
        for (const auto &candidate : all.value()) {
            if (!self || deadline.passed())
                break;
            auto windowStates = co_await self->states(candidate, deadline.remaining());
            if (windowStates && windowStates.value().has(AccessibleState::active)) {
                window = candidate;
                break;
            }
        }
    }
    if (window && self)
        result = co_await searchFocused(self, *window, 400, deadline.remaining());
    if (self) {
        if (result && result.value())
            self->m_applicationFocus.insert(application.service, *result.value());
        // Removed only while the map still holds this search.
        if (self->m_focusSearches.value(application.service) == search)
            self->m_focusSearches.remove(application.service);
    }
    // The search object is shared with its waiters, so the result is set even when the object is
    // gone.
    search->done = true;
    search->result = result;
    for (const auto &waiter : std::exchange(search->waiters, {}))
        waiter->fire(true);
}

// Cached per service for activeWindowKept, the answer "no active window" included. Windows are
// scanned in order and the first with the active state wins; a deadline that passes mid-scan
// reports timedOut and caches nothing.
QCoro::Task<AxResult<std::optional<AccessibleElement>>> AtspiAccessibility::focusedWindow(const AccessibleElement &application,
                                                                                         Duration timeout)
{
    const QString service = application.service;
    if (auto it = m_activeWindows.constFind(service); it != m_activeWindows.cend() && m_clock->now() - it->readAt < activeWindowKept)
        co_return it->window;
    const Deadline deadline = Deadline(m_clock, timeout);
    auto all = co_await windows(application, timeout);
    if (!all)
        co_return all.error();
    std::optional<AccessibleElement> active;
    for (const auto &window : all.value()) {
        if (deadline.passed())
            co_return AccessibilityError::timedOut;
        auto windowStates = co_await states(window, deadline.remaining());
        if (windowStates && windowStates.value().has(AccessibleState::active)) {
            active = window;
            break;
        }
    }
    if (m_activeWindows.size() >= maxKnownParents)
        m_activeWindows.clear();
    m_activeWindows.insert(service, ActiveWindow{active, m_clock->now()});
    co_return active;
}

// An application's windows are the children of its root.
QCoro::Task<AxResult<QList<AccessibleElement>>> AtspiAccessibility::windows(const AccessibleElement &application, Duration timeout)
{
    const AccessibleElement root{application.service, kRootPath};
    co_return co_await children(root, timeout);
}

QCoro::Task<AxResult<AccessibleRole>> AtspiAccessibility::role(const AccessibleElement &element, Duration timeout)
{
    auto reply = co_await call(element, kAccessible, "GetRole", kNoArguments, timeout);
    if (!reply)
        co_return reply.error();
    // The number is cast to AccessibleRole as sent; a reply without an argument gives role 0.
    co_return AccessibleRole(reply.value().arguments().value(0).toUInt());
}

QCoro::Task<AxResult<QString>> AtspiAccessibility::roleName(const AccessibleElement &element, Duration timeout)
{
    auto reply = co_await call(element, kAccessible, "GetRoleName", kNoArguments, timeout);
    if (!reply)
        co_return reply.error();
    co_return reply.value().arguments().value(0).toString();
}

// The state set arrives as 32-bit words: the first fills bits 0 to 31, the second bits 32 to 63,
// and further words are ignored. For example words {0x4, 0x1} give bits 0x100000004.
QCoro::Task<AxResult<AccessibleStates>> AtspiAccessibility::states(const AccessibleElement &element, Duration timeout)
{
    auto reply = co_await call(element, kAccessible, "GetState", kNoArguments, timeout);
    if (!reply)
        co_return reply.error();
    const auto words = qdbus_cast<QList<uint>>(reply.value().arguments().value(0));
    quint64 bits = 0;
    if (words.size() > 0)
        bits |= words[0];
    if (words.size() > 1)
        bits |= quint64(words[1]) << 32;
    AccessibleStates result(bits);
    // Qt marks multi-line editors but not single-line ones.
    if (result.has(AccessibleState::editable) && !result.has(AccessibleState::multiLine))
        result.set(AccessibleState::singleLine);
    co_return result;
}

// Cached per element for parentKept, the answer "no parent" included; the registry's desktop root
// counts as no parent.
QCoro::Task<AxResult<std::optional<AccessibleElement>>> AtspiAccessibility::parent(const AccessibleElement &element, Duration timeout)
{
    if (auto it = m_parents.constFind(element); it != m_parents.cend() && m_clock->now() - it->readAt < parentKept)
        co_return it->parent;
    // A copy is kept across the await, since the caller's element is held only by reference.
    const AccessibleElement asked = element;
    auto value = co_await property(asked, kAccessible, "Parent", timeout);
    if (!value)
        co_return value.error();
    auto reference = referenceFrom(value.value());
    // The desktop root above an application is no parent of interest.
    if (reference && reference->path == kRootPath && reference->service == kRegistry)
        reference.reset();
    // The cache is cleared whole rather than trimmed once it reaches maxKnownParents entries.
    if (m_parents.size() >= maxKnownParents)
        m_parents.clear();
    m_parents.insert(asked, KnownParent{reference, m_clock->now()});
    co_return reference;
}

QCoro::Task<AxResult<QList<AccessibleElement>>> AtspiAccessibility::children(const AccessibleElement &element, Duration timeout)
{
    auto reply = co_await call(element, kAccessible, "GetChildren", kNoArguments, timeout);
    if (!reply)
        co_return reply.error();
    // Null references among the children are left out.
    co_return referencesFrom(reply.value().arguments().value(0));
}

QCoro::Task<QList<AccessibleElement>> AtspiAccessibility::embeddedChildren(const AccessibleElement &element, Duration timeout)
{
    // A socket (a view whose content another process draws and embeds: a
    // web page, a plug of another toolkit) lists no children, but counts the
    // root of the embedded tree, on another bus name, and gives it by index.
    const Deadline deadline(m_clock, timeout);
    QList<AccessibleElement> embedded;
    auto count = co_await property(element, kAccessible, "ChildCount", deadline.remaining());
    if (!count)
        co_return embedded;
    // At most maxEmbeddedChildren indexes are asked, one call each; a failed count gives an empty
    // list rather than an error, and the first failed call ends the list.
    const int counted = std::min(count.value().toInt(), maxEmbeddedChildren);
    for (int index = 0; index < counted && !deadline.passed(); ++index) {
        auto child = co_await call(element, kAccessible, "GetChildAtIndex", args(index), deadline.remaining());
        if (!child)
            break;
        if (auto reference = referenceFrom(child.value().arguments().value(0)))
            embedded << *reference;
    }
    co_return embedded;
}

// coordinates is one of kScreenCoordinates or kWindowCoordinates, passed through to GetExtents.
QCoro::Task<AxResult<QRect>> AtspiAccessibility::extents(const AccessibleElement &element, uint coordinates, Duration timeout)
{
    const QVariantList replyArguments = args(coordinates);
    auto reply = co_await call(element, kComponent, "GetExtents", replyArguments, timeout);
    if (!reply)
        co_return reply.error();
    co_return rectFrom(reply.value().arguments().value(0));
}

// Gives a character's box in screen coordinates, learning per service whether the toolkit answers
// screen- or window-relative. A service known to be window-relative is asked once and shifted by
// its window's content origin; otherwise the screen answer is used when the service is known
// screen-relative, and compared with a window-relative answer when not.
QCoro::Task<AxResult<QRect>> AtspiAccessibility::characterBox(const AccessibleElement &element, int offset, Duration timeout)
{
    const Deadline deadline = Deadline(m_clock, timeout);
    const auto rectOf = [](const QDBusMessage &reply) {
        const auto a = reply.arguments();
        return QRect(a.value(0).toInt(), a.value(1).toInt(), a.value(2).toInt(), a.value(3).toInt());
    };
    if (m_windowCoordinates.contains(element.service)) {
        // Known to answer relative to its window: one question fewer.
        const AccessibleElement asked = element;
        const QVariantList windowArguments = args(offset, kWindowCoordinates);
        auto inWindow = co_await call(asked, kText, "GetCharacterExtents", windowArguments, timeout);
        if (!inWindow)
            co_return inWindow.error();
        std::optional<QPoint> origin;
        if (!deadline.passed())
            origin = co_await windowContentOrigin(asked, deadline.remaining());
        // Without a content origin the window-relative box is returned unshifted.
        co_return origin ? rectOf(inWindow.value()).translated(*origin) : rectOf(inWindow.value());
    }
    const QVariantList screenArguments = args(offset, kScreenCoordinates);
    auto onScreen = co_await call(element, kText, "GetCharacterExtents", screenArguments, timeout);
    if (onScreen && m_screenCoordinates.contains(element.service))
        co_return rectOf(onScreen.value());
    // notSupported is let through, as the window-relative question may still be answered.
    if (!onScreen && onScreen.error() != AccessibilityError::notSupported)
        co_return onScreen.error();
    if (deadline.passed())
        co_return onScreen ? AxResult<QRect>(rectOf(onScreen.value())) : AxResult<QRect>(AccessibilityError::timedOut);
    // GTK 4 gives character extents only relative to its window.
    const QVariantList windowArguments = args(offset, kWindowCoordinates);
    auto inWindow = co_await call(element, kText, "GetCharacterExtents", windowArguments, deadline.remaining());
    if (!inWindow)
        co_return onScreen ? AxResult<QRect>(rectOf(onScreen.value())) : AxResult<QRect>(inWindow.error());
    const QRect windowRect = rectOf(inWindow.value());
    // Different corners mean the toolkit honours the coordinate type, so the service is marked
    // screen-relative; equal corners leave the question open and the window's origin decides.
    if (onScreen && rectOf(onScreen.value()).topLeft() != windowRect.topLeft()) {
        m_screenCoordinates.insert(element.service);
        co_return rectOf(onScreen.value());
    }
    std::optional<QPoint> origin;
    if (!deadline.passed())
        origin = co_await windowContentOrigin(element, deadline.remaining());
    if (origin)
        co_return windowRect.translated(*origin);
    // With no origin found, the screen answer is the best guess; a toolkit that gave none is
    // reported notSupported.
    co_return onScreen ? AxResult<QRect>(rectOf(onScreen.value())) : AxResult<QRect>(AccessibilityError::notSupported);
}

QCoro::Task<AxResult<QRect>> AtspiAccessibility::caretBox(const AccessibleElement &element, int offset, Duration timeout)
{
    // The caret: the left edge of the character at it (or the right edge of
    // the one before it, at the end of the text).
    // Both are asked at once: on a busy machine each answer costs the
    // application's next turn on a processor.
    const AccessibleElement asked = element;
    auto atAsked = characterBox(asked, offset, timeout);
    std::optional<QCoro::Task<AxResult<QRect>>> previousAsked;
    if (offset > 0)
        previousAsked.emplace(characterBox(asked, offset - 1, timeout));
    auto at = co_await std::move(atAsked);
    std::optional<AxResult<QRect>> previous;
    if (previousAsked)
        previous = co_await std::move(*previousAsked);
    if (!at)
        co_return at.error();
    // Zero width at the character's left edge: a character at (100, 20, 8, 16) gives a caret (100,
    // 20, 0, 16). An empty box at the end of the text falls back to the character before, so (92,
    // 20, 8, 16) also gives (100, 20, 0, 16).
    QRect rect(at.value().x(), at.value().y(), 0, at.value().height());
    if (rect.height() <= 0 && previous && *previous) {
        const QRect p = previous->value();
        rect = QRect(p.x() + p.width(), p.y(), 0, p.height());
    }
    co_return rect;
}

// Finds where a window-relative toolkit's content sits on screen: the pid and the size of the
// active, or else the first, window are handed to X11WindowOrigin on a worker. A window whose
// screen extents are not at (0, 0) marks the service screen-relative and gives no origin. Only
// found origins are cached, per service, for activeWindowKept.
QCoro::Task<std::optional<QPoint>> AtspiAccessibility::windowContentOrigin(const AccessibleElement &element, Duration timeout)
{
    if (auto it = m_contentOrigins.constFind(element.service);
        it != m_contentOrigins.cend() && m_clock->now() - it->readAt < activeWindowKept)
        co_return it->origin;
    const QString service = element.service;
    const Deadline deadline = Deadline(m_clock, timeout);
    auto pid = co_await processId(element, timeout);
    if (!pid || deadline.passed())
        co_return std::nullopt;
    const AccessibleElement application{element.service, kRootPath};
    auto window = co_await focusedWindow(application, deadline.remaining());
    std::optional<AccessibleElement> found = window ? window.value() : std::nullopt;
    if (!found && !deadline.passed()) {
        auto all = co_await windows(application, deadline.remaining());
        if (all && !all.value().isEmpty())
            found = all.value().first();
    }
    if (!found || deadline.passed())
        co_return std::nullopt;
    // Toolkits that answer in screen coordinates (Qt answers so even when
    // asked for window coordinates) place their window where it is; a
    // window-relative one has its window at the origin.
    auto content = co_await extents(*found, kScreenCoordinates, deadline.remaining());
    if (!content)
        co_return std::nullopt;
    if (content.value().topLeft() != QPoint(0, 0)) {
        m_screenCoordinates.insert(element.service);
        co_return std::nullopt;
    }
    const qint32 processId = pid.value();
    const QSize size = content.value().size();
    // Only the pid and size are captured, so the worker reads nothing from the object.
    auto lookUp = runOnWorker([processId, size] { return X11WindowOrigin::contentOrigin(processId, size); });
    const std::optional<QPoint> origin = co_await std::move(lookUp);
    if (origin) {
        if (m_contentOrigins.size() >= maxKnownParents)
            m_contentOrigins.clear();
        m_contentOrigins.insert(service, ContentOrigin{origin, m_clock->now()});
    }
    co_return origin;
}

// The same coordinate learning as characterBox, applied to the element's extents; it is the one
// place that marks a service window-relative, once its window origin lies away from (0, 0).
QCoro::Task<AxResult<QRect>> AtspiAccessibility::frame(const AccessibleElement &element, Duration timeout)
{
    const Deadline deadline = Deadline(m_clock, timeout);
    if (m_windowCoordinates.contains(element.service)) {
        // Known to answer relative to its window: one question fewer.
        const AccessibleElement asked = element;
        auto inWindow = co_await extents(asked, kWindowCoordinates, timeout);
        if (!inWindow || deadline.passed())
            co_return inWindow;
        const auto origin = co_await windowContentOrigin(asked, deadline.remaining());
        if (!origin)
            co_return inWindow;
        co_return inWindow.value().translated(*origin);
    }
    auto onScreen = co_await extents(element, kScreenCoordinates, timeout);
    // A failed screen read is returned as is, without the window-relative question.
    if (!onScreen || m_screenCoordinates.contains(element.service) || deadline.passed())
        co_return onScreen;
    // Some toolkits (GTK 4) answer relative to the window whatever is asked:
    // a screen frame that is also the window frame tells them.
    auto inWindow = co_await extents(element, kWindowCoordinates, deadline.remaining());
    if (!inWindow)
        co_return onScreen;
    if (inWindow.value().topLeft() != onScreen.value().topLeft()) {
        m_screenCoordinates.insert(element.service);
        co_return onScreen;
    }
    if (deadline.passed())
        co_return onScreen;
    // Window-relative (or a window at the screen's origin, where both agree).
    const auto origin = co_await windowContentOrigin(element, deadline.remaining());
    if (!origin)
        co_return onScreen;
    // A window away from the screen's origin whose screen frame left that out.
    if (*origin != QPoint(0, 0))
        m_windowCoordinates.insert(element.service);
    // Window-relative (10, 40, 200, 20) with origin (300, 100) gives (310, 140, 200, 20).
    co_return inWindow.value().translated(*origin);
}

QCoro::Task<AxResult<QString>> AtspiAccessibility::selectedText(const AccessibleElement &element, Duration timeout)
{
    const Deadline deadline = Deadline(m_clock, timeout);
    auto range = co_await selectedTextRange(element, timeout);
    if (!range)
        co_return range.error();
    // An empty range, such as a caret without a selection, gives an empty string without asking
    // for text.
    if (range.value().length() <= 0)
        co_return QString();
    if (deadline.passed())
        co_return AccessibilityError::timedOut;
    const QVariantList replyArguments = args(range.value().start, range.value().end);
    auto reply = co_await call(element, kText, "GetText", replyArguments, deadline.remaining());
    if (!reply)
        co_return reply.error();
    co_return reply.value().arguments().value(0).toString();
}

// Only the first selection is read, with its ends ordered, so a backward selection from 12 to 5
// gives {5, 12}; without a selection the caret gives an empty range at it.
QCoro::Task<AxResult<TextRange>> AtspiAccessibility::selectedTextRange(const AccessibleElement &element, Duration timeout)
{
    const Deadline deadline = Deadline(m_clock, timeout);
    // The caret is asked with the count, for the answer without a selection.
    const AccessibleElement asked = element;
    auto countAsked = call(asked, kText, "GetNSelections", kNoArguments, timeout);
    auto caretAsked = property(asked, kText, "CaretOffset", timeout);
    auto count = co_await std::move(countAsked);
    auto caret = co_await std::move(caretAsked);
    // The count's error wins over the caret's, since the caret matters only without a selection.
    if (!count)
        co_return count.error();
    if (deadline.passed())
        co_return AccessibilityError::timedOut;
    if (count.value().arguments().value(0).toInt() > 0) {
        const QVariantList selectionArguments = args(0);
        auto selection = co_await call(element, kText, "GetSelection", selectionArguments, deadline.remaining());
        if (!selection)
            co_return selection.error();
        const auto arguments = selection.value().arguments();
        const int start = arguments.value(0).toInt();
        const int end = arguments.value(1).toInt();
        co_return TextRange{std::min(start, end), std::max(start, end)};
    }
    if (!caret)
        co_return caret.error();
    // A negative offset: the caret is not in this element (a word processor
    // answers so for every paragraph but the one holding it).
    const int offset = caret.value().toInt();
    if (offset < 0)
        co_return AccessibilityError::notSupported;
    co_return TextRange{offset, offset};
}

// Example of a long range: first box (10, 50, 8, 16) and last box (30, 82, 8, 16); the last lies
// lower, so the result spans x 10 to 37 and y 50 to 97, the full width between both.
QCoro::Task<AxResult<QRect>> AtspiAccessibility::boundsForRange(const AccessibleElement &element, TextRange range, Duration timeout)
{
    const Deadline deadline = Deadline(m_clock, timeout);
    if (range.length() > longRange) {
        // Some toolkits lay out every character of the range to answer, which
        // for thousands of characters keeps the application busy for seconds
        // (and deaf to the copy that follows). The first and last characters
        // bound a long selection well enough.
        auto first = co_await characterBox(element, range.start, timeout);
        if (!first)
            co_return first.error();
        if (deadline.passed())
            co_return AccessibilityError::timedOut;
        // range.end - 1 is the last character, as end lies past it.
        auto last = co_await characterBox(element, range.end - 1, deadline.remaining());
        if (!last)
            co_return last.error();
        const QRect top = first.value();
        const QRect bottom = last.value();
        // If either box is empty, the other stands alone.
        if (top.height() <= 0 || bottom.height() <= 0)
            co_return top.height() > 0 ? top : bottom;
        // Several lines: the whole width between the two.
        if (bottom.top() > top.top())
            co_return QRect(QPoint(std::min(top.left(), bottom.left()), top.top()),
                            QPoint(std::max(top.right(), bottom.right()), bottom.bottom()));
        co_return top.united(bottom);
    }
    if (range.length() > 0) {
        const auto rectOf = [](const QDBusMessage &reply) {
            const auto a = reply.arguments();
            return QRect(a.value(0).toInt(), a.value(1).toInt(), a.value(2).toInt(), a.value(3).toInt());
        };
        // Screen coordinates first; the window-relative answer is asked only while the service's
        // convention is unknown, and equal corners lead to the window origin as in characterBox.
        const QVariantList replyArguments = args(range.start, range.end, kScreenCoordinates);
        auto reply = co_await call(element, kText, "GetRangeExtents", replyArguments, timeout);
        if (reply) {
            const QRect rect = rectOf(reply.value());
            if (m_screenCoordinates.contains(element.service) || deadline.passed())
                co_return rect;
            const QVariantList windowArguments = args(range.start, range.end, kWindowCoordinates);
            auto inWindow = co_await call(element, kText, "GetRangeExtents", windowArguments, deadline.remaining());
            if (!inWindow)
                co_return rect;
            const QRect windowRect = rectOf(inWindow.value());
            if (windowRect.topLeft() != rect.topLeft()) {
                m_screenCoordinates.insert(element.service);
                co_return rect;
            }
            if (deadline.passed())
                co_return rect;
            const auto origin = co_await windowContentOrigin(element, deadline.remaining());
            co_return origin ? windowRect.translated(*origin) : rect;
        }
        // Toolkits without range extents (GTK 4): the start of the range stands for it.
        if (reply.error() != AccessibilityError::notSupported || deadline.passed())
            co_return reply.error();
    }
    // Empty ranges, and toolkits without range extents, fall back to the caret box at the start.
    co_return co_await caretBox(element, range.start, deadline.remaining());
}

// nullopt means the element offers no EditableText interface; otherwise its states, asked only
// after the interfaces answered.
QCoro::Task<AxResult<std::optional<AccessibleStates>>> AtspiAccessibility::editableTextStates(const AccessibleElement &element,
                                                                                             Duration timeout)
{
    using R = AxResult<std::optional<AccessibleStates>>;
    const Deadline deadline = Deadline(m_clock, timeout);
    auto offered = co_await interfaces(element, timeout);
    if (!offered)
        co_return R(offered.error());
    if (!offered.value().contains(kEditableText))
        co_return R(std::optional<AccessibleStates>());
    if (deadline.passed())
        co_return R(AccessibilityError::timedOut);
    auto elementStates = co_await states(element, deadline.remaining());
    if (!elementStates)
        co_return R(elementStates.error());
    co_return R(std::optional<AccessibleStates>(elementStates.value()));
}

// Needs both editable and not read-only, whereas offersEditableText asks only for the interface
// and no read-only state.
QCoro::Task<AxResult<bool>> AtspiAccessibility::isValueSettable(const AccessibleElement &element, Duration timeout)
{
    auto found = co_await editableTextStates(element, timeout);
    if (!found)
        co_return found.error();
    const std::optional<AccessibleStates> &s = found.value();
    co_return s && s->has(AccessibleState::editable) && !s->has(AccessibleState::readOnly);
}

QCoro::Task<AxResult<bool>> AtspiAccessibility::offersEditableText(const AccessibleElement &element, Duration timeout)
{
    auto found = co_await editableTextStates(element, timeout);
    if (!found)
        co_return found.error();
    const std::optional<AccessibleStates> &s = found.value();
    co_return s && !s->has(AccessibleState::readOnly);
}

QCoro::Task<AxResult<QString>> AtspiAccessibility::text(const AccessibleElement &element, Duration timeout)
{
    // Offsets 0 to -1 ask for the whole text.
    const QVariantList replyArguments = args(0, -1);
    auto reply = co_await call(element, kText, "GetText", replyArguments, timeout);
    if (!reply)
        co_return reply.error();
    co_return reply.value().arguments().value(0).toString();
}

QCoro::Task<AxResult<QString>> AtspiAccessibility::shownText(const AccessibleElement &element, Duration timeout)
{
    // GetText gives what the toolkit stores; the text at an offset is read
    // from the laid-out text, which holds the mask characters of a field
    // that hides its text (GTK 4 gives both this way). The older call of the
    // two is the one every toolkit answers.
    constexpr uint lineStartBoundary = 5;
    // GetTextAtOffset at offset 0 with the line-start boundary returns the line holding that
    // offset, so a multi-line element gives its first line.
    auto reply = co_await call(element, kText, "GetTextAtOffset", args(0, lineStartBoundary), timeout);
    if (!reply)
        co_return reply.error();
    co_return reply.value().arguments().value(0).toString();
}

// Finds the keyboard holder below a root: a holder found before is checked again for focused and
// editable; otherwise a search for this root (one at a time, as in searchedFocus) is started or
// joined.
QCoro::Task<AxResult<std::optional<AccessibleElement>>> AtspiAccessibility::focusedDescendant(const AccessibleElement &root, int maxVisited,
                                                                                             Duration timeout)
{
    const AccessibleElement searched = root;
    const Deadline deadline(m_clock, timeout);
    // What the last search found, while it still holds the keyboard (an
    // element that takes no text may be one Qt marks focused whatever has
    // the keyboard: searched for again).
    if (auto it = m_focusedDescendants.constFind(searched); it != m_focusedDescendants.cend()) {
        const AccessibleElement found = it.value();
        auto foundStates = co_await states(found, timeout);
        if (foundStates && foundStates.value().has(AccessibleState::focused) && foundStates.value().has(AccessibleState::editable))
            co_return std::optional<AccessibleElement>(found);
        if (!foundStates && foundStates.error() == AccessibilityError::timedOut)
            co_return foundStates.error();
        // Removed only if the entry still names the element just checked, since another caller may
        // have stored a newer one during the await.
        if (m_focusedDescendants.value(searched) == found)
            m_focusedDescendants.remove(searched);
        if (deadline.passed())
            co_return AccessibilityError::timedOut;
    }
    std::shared_ptr<FocusSearch> search = m_descendantSearches.value(searched);
    if (!search) {
        search = std::make_shared<FocusSearch>();
        m_descendantSearches.insert(searched, search);
        auto running = runDescendantSearch(QPointer<AtspiAccessibility>(this), searched, maxVisited, search);
        Q_UNUSED(running);
    }
    if (!search->done) {
        auto waker = std::make_shared<Waker>();
        search->waiters.push_back(waker);
        // Unlike searchedFocus, the wait is bounded by what the deadline leaves after the check
        // above.
        QTimer::singleShot(std::chrono::milliseconds(milliseconds(deadline.remaining())), [waker] { waker->fire(false); });
        WakerAwaiter awaiter(waker);
        if (!co_await awaiter)
            co_return AccessibilityError::timedOut;
    }
    const AxResult<std::optional<AccessibleElement>> found = search->result;
    co_return found;
}

// Ends like runFocusSearch, caching the found holder per root in m_focusedDescendants; the search
// runs for focusSearchTimeout, not for the first caller's timeout.
QCoro::Task<void> AtspiAccessibility::runDescendantSearch(QPointer<AtspiAccessibility> self, AccessibleElement root, int maxVisited,
                                                          std::shared_ptr<FocusSearch> search)
{
    // Started by a live object, which the search may outlive.
    Q_ASSERT(self);
    const AxResult<std::optional<AccessibleElement>> result = co_await searchFocused(self, root, maxVisited, focusSearchTimeout);
    if (self) {
        if (result && result.value())
            self->m_focusedDescendants.insert(root, *result.value());
        if (self->m_descendantSearches.value(root) == search)
            self->m_descendantSearches.remove(root);
    }
    search->done = true;
    search->result = result;
    for (const auto &waiter : std::exchange(search->waiters, {}))
        waiter->fire(true);
}

// Breadth-first search from root for a focused editable element, ending after maxVisited elements
// or when the deadline passes. Every member is reached through self, which is checked after each
// await, since the object may be destroyed while the search waits.
QCoro::Task<AxResult<std::optional<AccessibleElement>>> AtspiAccessibility::searchFocused(QPointer<AtspiAccessibility> self,
                                                                                         AccessibleElement root, int maxVisited,
                                                                                         Duration timeout)
{
    Q_ASSERT(self);
    const Deadline deadline(self->m_clock, timeout);
    std::deque<AccessibleElement> queue;
    queue.push_back(root);
    // What menus hold (hundreds of items in an office suite, each visible
    // while its menu is closed) is searched after everything else.
    std::deque<AccessibleElement> inMenus;
    int visited = 0;
    bool first = true;
    // Qt marks the current item of every list, table and tab bar as focused,
    // also while the keyboard is elsewhere: a focused element that takes no
    // text is kept while the search goes on for one that does.
    std::optional<AccessibleElement> focusedElsewhere;
    while ((!queue.empty() || !inMenus.empty()) && visited < maxVisited) {
        // The timeout is the whole search's: a slow application ends it.
        if (deadline.passed() || !self)
            break;
        // Menu contents come in only once the ordinary queue is empty; children of menus met later
        // go back to inMenus.
        if (queue.empty())
            queue.swap(inMenus);
        const AccessibleElement element = queue.front();
        queue.pop_front();
        ++visited;
        auto elementStates = co_await self->states(element, deadline.remaining());
        if (!self)
            break;
        if (!elementStates) {
            // A root that cannot be read fails the whole search; an unreadable element deeper down
            // is skipped.
            if (first)
                co_return elementStates.error();
            continue;
        }
        first = false;
        const AccessibleStates found = elementStates.value();
        if (found.has(AccessibleState::focused)) {
            if (found.has(AccessibleState::editable))
                co_return std::optional<AccessibleElement>(element);
            if (!focusedElsewhere)
                focusedElsewhere = element;
        }
        // Hidden parts of the window cannot hold the focus. GTK 4 reports no
        // "showing" on a focused text view and its ancestors, only "visible":
        // either is enough to look inside. So is the focus itself (the root
        // of an embedded page is focused, not showing, while a field inside
        // it has the keyboard), and so is saying no state at all: a socket
        // and the plug it embeds tell none, whatever they show.
        const bool looked = found.has(AccessibleState::showing) || found.has(AccessibleState::visible)
                            || found.has(AccessibleState::focused) || found.bits() == 0;
        // The root is always looked into, whatever its states.
        if (element != root && !looked)
            continue;
        if (deadline.passed())
            break;
        auto below = co_await self->children(element, deadline.remaining());
        if (!self)
            break;
        // Only a socket and the plug it embeds tell no state and list no
        // children: asked of them alone, the count costs no other element
        // a round trip.
        if (below && below.value().isEmpty() && found.bits() == 0 && !deadline.passed()) {
            below = co_await self->embeddedChildren(element, deadline.remaining());
            if (!self)
                break;
        }
        if (!below || below.value().isEmpty())
            continue;
        bool menu = false;
        if (!deadline.passed()) {
            auto elementRole = co_await self->role(element, deadline.remaining());
            if (!self)
                break;
            // A failed role read counts as no menu.
            menu = elementRole && (elementRole.value() == AccessibleRole::menu || elementRole.value() == AccessibleRole::popupMenu);
        }
        std::deque<AccessibleElement> &next = menu ? inMenus : queue;
        next.insert(next.end(), below.value().cbegin(), below.value().cend());
    }
    // A focused element that takes no text is returned when no editable one turned up, even after
    // a timeout.
    if (focusedElsewhere)
        co_return focusedElsewhere;
    // A timeout with elements still queued is "unknown", not "none"; an exhausted tree or a spent
    // budget with nothing focused gives nullopt.
    if (deadline.passed() && (!queue.empty() || !inMenus.empty()))
        co_return AccessibilityError::timedOut;
    co_return std::optional<AccessibleElement>();
}

// Turns a reported focus into the element that takes the keys: an editable report is its own
// answer, and so is a web document or a report from a GTK application; otherwise the active window
// is searched with keyboardSearchBudget and an editable find other than the report wins. Answers
// are cached in m_keyboardHolders until the next focus event clears them.
QCoro::Task<AxResult<std::optional<AccessibleElement>>> AtspiAccessibility::keyboardHolder(const AccessibleElement &reported,
                                                                                          const AccessibleStates &reportedStates,
                                                                                          Duration timeout)
{
    if (reportedStates.has(AccessibleState::editable))
        co_return std::optional<AccessibleElement>(reported);
    const Deadline deadline(m_clock, timeout);
    // Asked once per reported element: the answer stands until the next
    // focus event (the field icon asks several times a second).
    if (auto it = m_keyboardHolders.constFind(reported); it != m_keyboardHolders.cend()) {
        // nullopt in the cache means the report itself holds the keyboard.
        if (!it.value())
            co_return std::optional<AccessibleElement>(reported);
        const AccessibleElement holder = *it.value();
        auto holderStates = co_await states(holder, timeout);
        if (holderStates && holderStates.value().has(AccessibleState::focused) && holderStates.value().has(AccessibleState::editable))
            co_return std::optional<AccessibleElement>(holder);
        if (!holderStates && holderStates.error() == AccessibilityError::timedOut)
            co_return holderStates.error();
        m_keyboardHolders.remove(reported);
        if (deadline.passed())
            co_return AccessibilityError::timedOut;
    }
    // A web page's focused field is searched for by callers within the page.
    auto reportedRole = co_await role(reported, deadline.remaining());
    // Errors other than a timeout leave the role unknown and the checks go on.
    if (!reportedRole && reportedRole.error() == AccessibilityError::timedOut)
        co_return reportedRole.error();
    if (reportedRole && reportedRole.value() == AccessibleRole::documentWeb) {
        m_keyboardHolders.insert(reported, std::nullopt);
        co_return std::optional<AccessibleElement>(reported);
    }
    if (deadline.passed())
        co_return AccessibilityError::timedOut;
    const AccessibleElement application{reported.service, kRootPath};
    // GTK marks focused only the widget that has the keyboard (and, in a
    // tree, its cursor's cell): what it reported holds it. The search below
    // would only spend the caller's time in a large window (menus of
    // hundreds of items), to find nothing else.
    auto kit = co_await toolkit(application, deadline.remaining());
    // A failed toolkit read is no error here; the search below decides instead.
    if (kit && kit.value().name.compare(QLatin1String("GTK"), Qt::CaseInsensitive) == 0) {
        m_keyboardHolders.insert(reported, std::nullopt);
        co_return std::optional<AccessibleElement>(reported);
    }
    if (deadline.passed())
        co_return AccessibilityError::timedOut;
    auto window = co_await focusedWindow(application, deadline.remaining());
    // A failed window lookup is returned, but no active window caches the report as its own
    // holder.
    if (!window)
        co_return window.error();
    std::optional<AccessibleElement> holder;
    if (window.value() && !deadline.passed()) {
        auto found = co_await focusedDescendant(*window.value(), keyboardSearchBudget, deadline.remaining());
        if (!found)
            co_return found.error();
        if (found.value() && *found.value() != reported) {
            auto foundStates = co_await states(*found.value(), deadline.remaining());
            if (!foundStates)
                co_return foundStates.error();
            if (foundStates.value().has(AccessibleState::editable))
                holder = found.value();
        }
    }
    m_keyboardHolders.insert(reported, holder);
    // With no editable find, the report is the answer and is cached as such.
    co_return std::optional<AccessibleElement>(holder ? *holder : reported);
}

} // namespace solvane
