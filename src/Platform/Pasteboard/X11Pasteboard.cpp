#include "Platform/Pasteboard/X11Pasteboard.h"

#include "Foundation/Waker.h"
#include "Foundation/Worker.h"
#include "Platform/X11/WindowProcess.h"
#include "Platform/X11/XcbConnection.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace solvane {

struct X11Pasteboard::PendingRead
{
    quint32 property = 0;
    quint32 target = 0;
    std::shared_ptr<Waker> waker = std::make_shared<Waker>();
    bool incremental = false;
    bool done = false;
    bool ok = false;
    QByteArray data;
};

namespace {
constexpr int kReadSlots = 16;
// Types of a snapshot asked for at once, leaving slots for other reads.
constexpr qsizetype kSnapshotBatch = kReadSlots / 2;

// Whether the clients that own two resources are one process on this
// computer, as the server knows them.
bool ofOneProcess(xcb_connection_t *c, quint32 one, quint32 other)
{
    const std::optional<qint32> first = WindowProcess::ofClient(c, one);
    return first && first == WindowProcess::ofClient(c, other);
}

// Above this size data is sent in pieces of kIncrementalPiece bytes.
constexpr qsizetype kIncrementalThreshold = 1024 * 1024;
constexpr qsizetype kIncrementalPiece = 256 * 1024;
// The fixed part of a ChangeProperty request.
constexpr qsizetype kChangePropertyHeader = 24;
}

X11Pasteboard::X11Pasteboard(Selection selection, qsizetype maxPropertyBytes)
    : m_x(std::make_unique<XcbConnection>())
{
    if (!m_x->isValid())
        return;
    auto *c = m_x->connection();
    // No single property may be larger than one request the server takes.
    const qsizetype serverLimit = qsizetype(xcb_get_maximum_request_length(c)) * 4 - kChangePropertyHeader;
    if (maxPropertyBytes > 0) {
        m_incrementalThreshold = std::min(maxPropertyBytes, serverLimit);
        m_incrementalPiece = m_incrementalThreshold;
    } else {
        m_incrementalThreshold = std::min(kIncrementalThreshold, serverLimit);
        m_incrementalPiece = std::min(kIncrementalPiece, m_incrementalThreshold);
    }
    m_selection = m_x->atom(selection == Selection::clipboard ? "CLIPBOARD" : "PRIMARY");
    for (int i = 0; i < kReadSlots; ++i)
        m_x->atom("_SOLVANE_SELECTION_" + QByteArray::number(i));
    m_propertyBase = m_x->atom("_SOLVANE_SELECTION_0");

    // Told when the selection changes hands; asked again on a connection
    // opened after the server closed the last one.
    const auto watchOwner = [this] {
        xcb_connection_t *c = m_x->connection();
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!ext || !ext->present)
            return;
        auto version = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr);
        std::free(version);
        m_xfixesEventBase = ext->first_event;
        xcb_xfixes_select_selection_input(c, m_x->window(), m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(c);
    };
    watchOwner();
    m_x->start([this](xcb_generic_event_t *event) { handleEvent(event); },
               [this, watchOwner] {
                   // The selection we held went with the connection.
                   {
                       std::lock_guard lock(m_mutex);
                       m_owned = false;
                   }
                   watchOwner();
               });
}

X11Pasteboard::~X11Pasteboard()
{
    // Stops the event thread before the members it uses go away, the
    // connection among them: its handler may be running meanwhile.
    if (m_x)
        m_x->stop();
    m_x.reset();
}

bool X11Pasteboard::isValid() const
{
    return m_x && m_x->isValid();
}

std::optional<PasteboardContent> X11Pasteboard::ownContent() const
{
    std::lock_guard lock(m_mutex);
    if (!m_owned)
        return std::nullopt;
    if (m_offer) {
        PasteboardContent content;
        content.set(QStringLiteral("UTF8_STRING"), m_offer->text().toUtf8());
        return content;
    }
    return m_content;
}

QCoro::Task<std::optional<QByteArray>> X11Pasteboard::convert(const QString &target, Duration timeout)
{
    if (!isValid())
        co_return std::nullopt;
    auto read = std::make_shared<PendingRead>();
    read->target = m_x->atom(target.toLatin1());
    {
        std::lock_guard lock(m_mutex);
        // A free property slot; all busy means too many reads at once.
        for (int i = 0; i < kReadSlots && !read->property; ++i) {
            const quint32 property = m_x->atom("_SOLVANE_SELECTION_" + QByteArray::number((m_nextRead + i) % kReadSlots));
            if (!m_reads.count(property)) {
                read->property = property;
                m_nextRead = (m_nextRead + i + 1) % kReadSlots;
            }
        }
        if (!read->property)
            co_return std::nullopt;
        m_reads[read->property] = read;
    }
    xcb_convert_selection(m_x->connection(), m_x->window(), m_selection, read->target, read->property, XCB_CURRENT_TIME);
    m_x->flush();

    auto waker = read->waker;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(timeout), [waker] { waker->fire(false); });
    WakerAwaiter awaiter(waker);
    const bool ok = co_await awaiter;
    {
        std::lock_guard lock(m_mutex);
        m_reads.erase(read->property);
        if (ok && read->ok)
            co_return std::optional<QByteArray>(read->data);
    }
    co_return std::nullopt;
}

void X11Pasteboard::finishRead(const std::shared_ptr<PendingRead> &read, bool ok)
{
    read->done = true;
    read->ok = ok;
    read->waker->fire(ok);
}

QCoro::Task<QStringList> X11Pasteboard::types(Duration timeout)
{
    if (auto own = ownContent())
        co_return own->types();
    // Only selection-owner events move the count for other owners' changes.
    const bool countable = m_xfixesEventBase >= 0;
    const quint64 asked = m_changeCount.load();
    if (countable) {
        std::lock_guard lock(m_mutex);
        if (m_foreignTypes && m_foreignTypes->first == asked) {
            // Handed out as a copy: co_return moves from any non-const
            // lvalue it is given, which would empty the kept list.
            const QStringList kept = m_foreignTypes->second;
            co_return kept;
        }
    }
    QStringList result;
    const auto data = co_await convert(QStringLiteral("TARGETS"), timeout);
    if (!data)
        co_return result;
    const int count = int(data->size() / 4);
    const auto *atoms = reinterpret_cast<const quint32 *>(data->constData());
    for (int i = 0; i < count; ++i) {
        const QString name = m_x->atomName(atoms[i]);
        if (!name.isEmpty() && !PasteboardContent::isMetaTarget(name) && !result.contains(name))
            result << name;
    }
    if (countable) {
        std::lock_guard lock(m_mutex);
        m_foreignTypes.emplace(asked, result);
    }
    co_return result;
}

QCoro::Task<PasteboardContent> X11Pasteboard::snapshot(Duration timeout)
{
    if (auto own = ownContent())
        co_return *own;
    // One deadline for the whole read, and the types asked for together: a
    // busy owner answers them in about the time of one, where asked one
    // after another each would wait its turn.
    const QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
    PasteboardContent content;
    const QStringList available = co_await types(timeout);
    for (qsizetype first = 0; first < available.size() && !deadline.hasExpired(); first += kSnapshotBatch) {
        const Duration left = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        std::vector<std::pair<QString, QCoro::Task<std::optional<QByteArray>>>> asked;
        for (qsizetype i = first; i < std::min(available.size(), first + kSnapshotBatch); ++i)
            asked.emplace_back(available[i], convert(available[i], left));
        for (auto &[type, task] : asked) {
            auto data = co_await std::move(task);
            if (data)
                content.set(type, *data);
        }
    }
    co_return content;
}

QCoro::Task<std::optional<QString>> X11Pasteboard::readString(Duration timeout)
{
    if (auto own = ownContent())
        co_return own->text();
    // The first text type is asked for beside the list of types, so an owner
    // that offers it (nearly all) answers both in one round trip.
    const QStringList textTypes = PasteboardContent::textTypes();
    auto typesTask = types(timeout);
    auto firstTask = convert(textTypes.front(), timeout);
    const QStringList available = co_await std::move(typesTask);
    std::optional<QByteArray> first = co_await std::move(firstTask);
    for (const auto &type : textTypes) {
        if (!available.contains(type))
            continue;
        std::optional<QByteArray> data;
        if (type == textTypes.front())
            data = std::move(first);
        else
            data = co_await convert(type, timeout);
        if (data)
            co_return std::optional<QString>(PasteboardContent::decodeText(type, *data));
    }
    co_return std::nullopt;
}

QCoro::Task<QList<QUrl>> X11Pasteboard::readFileUrls(Duration timeout)
{
    QList<QUrl> urls;
    std::optional<QByteArray> data;
    QString type;
    if (auto own = ownContent()) {
        for (const auto &candidate : PasteboardContent::fileUrlTypes()) {
            if (const auto *bytes = own->data(candidate)) {
                data = *bytes;
                type = candidate;
                break;
            }
        }
    } else {
        const QStringList available = co_await types(timeout);
        for (const auto &candidate : PasteboardContent::fileUrlTypes()) {
            if (available.contains(candidate)) {
                data = co_await convert(candidate, timeout);
                type = candidate;
                if (data)
                    break;
            }
        }
    }
    if (!data)
        co_return urls;
    auto lines = data->split('\n');
    // The GNOME form starts with the operation ("copy" or "cut").
    if (type == QLatin1String("x-special/gnome-copied-files") && !lines.isEmpty())
        lines.removeFirst();
    for (const auto &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const QUrl url(QString::fromUtf8(trimmed));
        if (url.isValid())
            urls << url;
    }
    co_return urls;
}

void X11Pasteboard::write(const PasteboardContent &content)
{
    if (content.isEmpty()) {
        clear();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_content = content;
        m_offer.reset();
        m_consumerWindow.reset();
        m_owned = true;
    }
    ++m_changeCount;
    if (isValid()) {
        if (m_xfixesEventBase >= 0)
            ++m_ownNoticesDue;
        xcb_set_selection_owner(m_x->connection(), m_x->window(), m_selection, XCB_CURRENT_TIME);
        m_x->flush();
        confirmOwner();
    }
}

void X11Pasteboard::clear()
{
    {
        std::lock_guard lock(m_mutex);
        m_content = {};
        m_offer.reset();
        m_consumerWindow.reset();
        m_owned = false;
    }
    ++m_changeCount;
    if (isValid()) {
        // Any client may leave a selection without owner.
        xcb_set_selection_owner(m_x->connection(), XCB_NONE, m_selection, XCB_CURRENT_TIME);
        confirmOwner();
    }
}

QCoro::Task<bool> X11Pasteboard::isOwnedByProcessOf(quint32 window, Duration)
{
    if (!isValid() || window == 0)
        co_return false;
    const quint32 selection = m_selection;
    // Round trips on a worker, over a connection of its own: this object may
    // be gone before the answer is. A local X server answers at once.
    co_return co_await runOnWorker([selection, window] {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        bool owned = false;
        if (!xcb_connection_has_error(c)) {
            const uint32_t mask = xcb_get_setup(c)->resource_id_mask;
            xcb_get_selection_owner_reply_t *reply =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
            const uint32_t owner = reply ? reply->owner : uint32_t(XCB_NONE);
            std::free(reply);
            // Every resource of one client shares the bits above the mask.
            owned = owner != XCB_NONE && ((owner & ~mask) == (window & ~mask) || ofOneProcess(c, owner, window));
        }
        xcb_disconnect(c);
        return owned;
    });
}

QCoro::Task<std::optional<quint32>> X11Pasteboard::ownerTimestamp(Duration timeout)
{
    // Our own selections are not asked about.
    if (ownContent())
        co_return std::nullopt;
    const auto data = co_await convert(QStringLiteral("TIMESTAMP"), timeout);
    if (!data || data->size() < 4)
        co_return std::nullopt;
    quint32 time = 0;
    std::memcpy(&time, data->constData(), 4);
    if (time == XCB_CURRENT_TIME)
        co_return std::nullopt;
    co_return time;
}

std::optional<quint32> X11Pasteboard::ownerChangedAt() const
{
    const quint64 since = m_foreignOwnerSince.load();
    if (!(since >> 32))
        return std::nullopt;
    return quint32(since);
}

std::shared_ptr<PasteOffer> X11Pasteboard::offer(const PasteboardContent &content, std::optional<quint32> consumerWindow)
{
    auto offer = std::make_shared<PasteOffer>(content);
    {
        std::lock_guard lock(m_mutex);
        m_content = {};
        m_offer = offer;
        m_consumerWindow.reset();
        if (consumerWindow && isValid())
            m_consumerWindow = *consumerWindow;
        m_owned = true;
        if (isValid() && m_xfixesEventBase >= 0)
            offer->expectOwnedSince();
    }
    ++m_changeCount;
    if (isValid()) {
        if (m_xfixesEventBase >= 0)
            ++m_ownNoticesDue;
        xcb_set_selection_owner(m_x->connection(), m_x->window(), m_selection, XCB_CURRENT_TIME);
        confirmOwner();
    }
    return offer;
}

void X11Pasteboard::continueSending(quint32 requestor, quint32 property)
{
    std::unique_lock lock(m_mutex);
    auto it = m_sending.find({requestor, property});
    if (it == m_sending.end())
        return;
    Sending &sending = it->second;
    const qsizetype length = std::min<qsizetype>(m_incrementalPiece, sending.data.size() - sending.offset);
    // The last, empty piece ends the transfer.
    xcb_change_property(m_x->connection(), XCB_PROP_MODE_REPLACE, requestor, property, sending.type, 8, uint32_t(length),
                        sending.data.constData() + sending.offset);
    sending.offset += length;
    if (length == 0) {
        m_sending.erase(it);
        const bool more = std::any_of(m_sending.cbegin(), m_sending.cend(), [requestor](const auto &entry) { return entry.first.first == requestor; });
        if (!more) {
            const uint32_t none[] = {XCB_EVENT_MASK_NO_EVENT};
            xcb_change_window_attributes(m_x->connection(), requestor, XCB_CW_EVENT_MASK, none);
        }
    }
    lock.unlock();
    m_x->flush();
}

void X11Pasteboard::confirmOwner()
{
    // One round trip: the server has handled the change before anyone else
    // can ask, whichever order it reads its clients in.
    auto *c = m_x->connection();
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr);
    const bool ours = reply && reply->owner == m_x->window();
    std::free(reply);
    if (!ours) {
        std::lock_guard lock(m_mutex);
        m_owned = false;
    }
}

void X11Pasteboard::handleEvent(void *rawEvent)
{
    auto *event = static_cast<xcb_generic_event_t *>(rawEvent);
    const int type = event->response_type & 0x7f;
    if (m_xfixesEventBase >= 0 && type == m_xfixesEventBase + XCB_XFIXES_SELECTION_NOTIFY) {
        auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
        if (notify->selection != m_selection)
            return;
        // Our own writes were counted when made.
        if (notify->owner != m_x->window())
            ++m_changeCount;
        // The notice of our latest taking tells the offer made with it the
        // time every watcher of the selection was told.
        else if (m_ownNoticesDue.load() > 0 && --m_ownNoticesDue == 0) {
            std::lock_guard lock(m_mutex);
            if (m_offer && !m_offer->ownedSince())
                m_offer->markOwnedSince(notify->timestamp);
        }
        // The server's time of the change: the owner's own time where it
        // gave one, the server's clock where it asked for "current time".
        const quint32 since = notify->selection_timestamp != XCB_CURRENT_TIME ? notify->selection_timestamp
                                                                               : notify->timestamp;
        const bool foreign = notify->owner != XCB_NONE && notify->owner != m_x->window();
        m_foreignOwnerSince.store(foreign ? ((quint64(1) << 32) | since) : 0);
        return;
    }
    switch (type) {
    case XCB_SELECTION_REQUEST:
        serveRequest(event);
        break;
    case XCB_SELECTION_CLEAR: {
        auto *clear = reinterpret_cast<xcb_selection_clear_event_t *>(event);
        if (clear->selection != m_selection)
            break;
        // The news of an ownership we lost can arrive after we took the
        // selection back: only the server's current owner tells.
        auto *c = m_x->connection();
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr);
        const bool stillOurs = owner && owner->owner == m_x->window();
        free(owner);
        if (stillOurs)
            break;
        std::lock_guard lock(m_mutex);
        m_owned = false;
        m_content = {};
        m_offer.reset();
        break;
    }
    case XCB_SELECTION_NOTIFY: {
        auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
        std::shared_ptr<PendingRead> read;
        {
            std::lock_guard lock(m_mutex);
            if (notify->property != XCB_NONE) {
                auto it = m_reads.find(notify->property);
                if (it != m_reads.end())
                    read = it->second;
            } else {
                for (auto &[property, candidate] : m_reads) {
                    if (candidate->target == notify->target && !candidate->done && !candidate->incremental) {
                        read = candidate;
                        break;
                    }
                }
            }
        }
        if (!read || read->done)
            break;
        if (notify->property == XCB_NONE) {
            finishRead(read, false);
            break;
        }
        auto property = m_x->property(m_x->window(), read->property, true);
        m_x->flush();
        if (property.type == m_x->atom("INCR")) {
            // The data follows in pieces, each announced by a property change.
            read->incremental = true;
            ++m_incrementalReads;
            break;
        }
        read->data = property.data;
        finishRead(read, property.type != XCB_ATOM_NONE);
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (notify->state == XCB_PROPERTY_DELETE && notify->window != m_x->window()) {
            continueSending(notify->window, notify->atom);
            break;
        }
        if (notify->window != m_x->window() || notify->state != XCB_PROPERTY_NEW_VALUE)
            break;
        std::shared_ptr<PendingRead> read;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_reads.find(notify->atom);
            if (it != m_reads.end() && it->second->incremental && !it->second->done)
                read = it->second;
        }
        if (!read)
            break;
        auto piece = m_x->property(m_x->window(), read->property, true);
        m_x->flush();
        if (piece.data.isEmpty())
            finishRead(read, true);
        else
            read->data += piece.data;
        break;
    }
    default:
        break;
    }
}

void X11Pasteboard::serveRequest(const void *rawRequest)
{
    const auto *request = static_cast<const xcb_selection_request_event_t *>(rawRequest);
    auto *c = m_x->connection();
    xcb_selection_notify_event_t reply;
    std::memset(&reply, 0, sizeof reply);
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = request->time;
    reply.requestor = request->requestor;
    reply.selection = request->selection;
    reply.target = request->target;
    reply.property = XCB_NONE;
    // Old clients name no property: use the target's name then.
    const xcb_atom_t property = request->property != XCB_NONE ? request->property : request->target;

    const QString target = m_x->atomName(request->target);
    // An offer read by a client other than its consumer's, with that
    // consumer's window; whether the read was of its types.
    std::pair<std::shared_ptr<PasteOffer>, quint32> judged;
    bool typesRead = false;
    std::shared_ptr<PasteOffer> typesServedTo;
    std::unique_lock lock(m_mutex);
    if (m_owned && request->selection == m_selection) {
        const PasteboardContent &content = m_offer ? m_offer->content() : m_content;
        if (target == QLatin1String("TARGETS")) {
            QList<xcb_atom_t> atoms{m_x->atom("TARGETS")};
            for (const auto &type : content.types())
                atoms << m_x->atom(type.toLatin1());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(atoms.size()), atoms.constData());
            reply.property = property;
            if (m_offer && m_consumerWindow) {
                if (m_x->clientBase(request->requestor) == m_x->clientBase(*m_consumerWindow))
                    typesServedTo = m_offer;
                else
                    judged = {m_offer, *m_consumerWindow};
                typesRead = true;
            }
        } else if (const QByteArray *data = content.data(target)) {
            const xcb_atom_t type = target == QLatin1String("TEXT") ? m_x->atom("UTF8_STRING") : request->target;
            if (data->size() <= m_incrementalThreshold) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, type, 8, uint32_t(data->size()),
                                    data->constData());
            } else {
                // Large data goes in pieces: announce its size, then write a
                // piece each time the reader deletes the previous one.
                const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, mask);
                const uint32_t size = uint32_t(data->size());
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, m_x->atom("INCR"), 32, 1, &size);
                m_sending[{request->requestor, property}] = Sending{*data, 0, type};
                ++m_incrementalSends;
            }
            reply.property = property;
            // Only the text is the paste; a read of a mark is not, nor a
            // read made as the reader saw the owner change.
            if (m_offer && PasteboardContent::textTypes().contains(target) && m_offer->readAsOwnerChanged(request->time)) {
                m_offer->noteReadAsOwnerChanged();
            } else if (m_offer && PasteboardContent::textTypes().contains(target)) {
                if (!m_consumerWindow || m_x->clientBase(request->requestor) == m_x->clientBase(*m_consumerWindow))
                    m_offer->markConsumed();
                else
                    judged = {m_offer, *m_consumerWindow};
            }
        }
    }
    lock.unlock();
    xcb_send_event(c, false, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&reply));
    m_x->flush();
    // A read by another client counts when it is the target's process
    // reading over a connection of its own; asked once the reader has its
    // answer, so as not to hold up the paste.
    if (judged.first) {
        const bool theConsumers = ofOneProcess(c, request->requestor, judged.second);
        if (typesRead && theConsumers)
            typesServedTo = judged.first;
        else if (theConsumers)
            judged.first->markConsumed();
        else if (!typesRead)
            judged.first->noteIgnoredRequest();
    }
    if (typesServedTo) {
        // A round trip: the server has handled the answer, so the reader
        // has it before any key sent from now on.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        typesServedTo->markTypesServed();
    }
}

} // namespace solvane
