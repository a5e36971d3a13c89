#include "Platform/KeyEvents/X11KeyboardHold.h"

#include "Foundation/Log.h"
#include "Foundation/SyntheticInputMarker.h"
#include "Platform/X11/OwnDisplay.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <algorithm>
#include <bitset>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

namespace solvane {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

bool isKey(uint8_t kind)
{
    return kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE;
}

// Where the hold's thread is told of memory that held a key as it lets go
// of it (for tests, which check it was wiped first): none when not watched.
thread_local std::function<void(const void *, std::size_t)> *lettingGo = nullptr;

void letGoOf(const void *memory, std::size_t size)
{
    if (lettingGo)
        (*lettingGo)(memory, size);
}

// Wipes what it held before giving it back: the keys held (a password,
// maybe) leave no copy in freed memory when their list grows or goes.
template<typename T>
struct WipingAllocator
{
    using value_type = T;
    WipingAllocator() = default;
    template<typename U>
    WipingAllocator(const WipingAllocator<U> &)
    {
    }
    // Zeroed: memory the list has not written to holds nothing of ours
    // either, and a look at it tells what is left of the keys.
    T *allocate(std::size_t n)
    {
        T *p = std::allocator<T>().allocate(n);
        std::memset(static_cast<void *>(p), 0, n * sizeof(T));
        return p;
    }
    void deallocate(T *p, std::size_t n)
    {
        ::explicit_bzero(p, n * sizeof(T));
        letGoOf(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    friend bool operator==(const WipingAllocator &, const WipingAllocator &) { return true; }
};

} // namespace

struct X11KeyboardHold::Impl
{
    enum class State { idle, taking, held, suspended, failed };

    // What a blocking caller waits for.
    // The caller and the hold's thread settle under the mutex which of them
    // decides: a command the thread has committed to goes out however long
    // it then takes, and one the caller gave up on first never does.
    struct Answer
    {
        bool finished = false;
        bool abandoned = false; // the caller stopped waiting first: never run
        bool committed = false; // the thread went ahead: it goes out
        std::optional<bool> value;
    };

    struct Command
    {
        enum class Kind { take, prepare, release, handOver, suspend, resume, type };
        Kind kind = Kind::take;
        quint64 generation = 0;
        SteadyTime at{};
        xcb_window_t window = XCB_NONE;
        std::vector<std::pair<quint8, bool>> keys;
        std::shared_ptr<Answer> answer;

        static Command taking(quint64 generation)
        {
            Command command = of(Kind::take);
            command.generation = generation;
            command.at = std::chrono::steady_clock::now();
            return command;
        }
        static Command of(Kind kind)
        {
            Command command;
            command.kind = kind;
            return command;
        }
    };

    Duration limit{};
    Duration ceiling{};
    // Replaced by the hold's thread when the server closes it.
    std::atomic<xcb_connection_t *> c{nullptr};
    QByteArray displayName;
    xcb_window_t root = XCB_NONE;
    int wake = -1;
    std::thread thread;
    Log log{QStringLiteral("shortcuts")};

    // Shared between the callers and the hold's thread.
    mutable std::mutex mutex;
    std::condition_variable answered;
    State state = State::idle;
    // A grab of ours may be in place at the server: from the moment one is
    // asked for until a let-go has reached the server (or it was refused).
    bool grabAtServer = false;
    std::condition_variable letGo;
    quint64 generation = 0;
    std::deque<Command> commands;
    bool quitting = false;
    std::function<void(const HeldKeysMemory &)> keysWatcher;
    // The hold's thread only: whether a copy of a key it let go of (memory
    // freed, an event xcb gave it, the copy it sent) was left unwiped.
    bool copyLeft = false;
    std::function<void(const void *, std::size_t)> copyCheck;

    // The hold's thread only. The keys held, as the server reported them;
    // kept in memory until handed over or dropped, never anywhere else.
    std::vector<xcb_key_press_event_t, WipingAllocator<xcb_key_press_event_t>> keys;
    bool grabbed = false;
    // Keys reported to a grab of ours that has just been let go of, still
    // on their way: they are given back too.
    bool draining = false;
    // Let go of for our own keys (suspend() until resume()); and let go
    // meanwhile, with keys held that follow ours once they are out.
    bool ourKeysGoing = false;
    bool giveBackAfterOurKeys = false;
    xcb_window_t grabWindow = XCB_NONE;
    // When the hold in force runs out at the latest (its ceiling), and
    // which hold that is.
    std::optional<SteadyTime> deadline;
    quint64 deadlineGeneration = 0;
    // The main thread's last sign of life while holding (steady clock, in
    // its own ticks): a hold lasts `limit` past it at most.
    std::atomic<SteadyTime::rep> aliveAt{0};
    // Ticks on the main thread while a hold is on, to give that sign.
    std::unique_ptr<QTimer> heartbeat;
    // Prepared for a tap: the gesture key is down, and its release takes
    // the hold here, as the server reports it (XInput raw key events), for
    // the generation prepared. Any other key pressed first calls it off.
    uint8_t xiOpcode = 0;
    // The keyboard XTest types through (0: not found).
    uint16_t xtestKeyboard = 0;
    bool prepared = false;
    quint64 preparedGeneration = 0;
    std::vector<uint8_t> controlKeys;

    // How long a grab of ours made on a connection the server closed may
    // stand in the way of the same grab on the next one: until the server
    // has read that the connection closed.
    static constexpr std::chrono::milliseconds lostGrabLimit{500};

    static bool holding(State state)
    {
        return state == State::taking || state == State::held || state == State::suspended;
    }

    State current() const
    {
        std::lock_guard lock(mutex);
        return state;
    }

    // With the mutex held.
    void postLocked(Command command)
    {
        commands.push_back(std::move(command));
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }

    // Ends the hold's state (the thread lets go when it comes to the command
    // posted with it); returns what it was. With the mutex held.
    State endLocked()
    {
        const State was = state;
        state = State::idle;
        ++generation;
        return was;
    }

    // Runs `command` on the hold's thread and waits for its answer, up to
    // callLimit. When it does not come in time: `late` if the thread had not
    // gone ahead with it yet (it is then never run), else `committedLate`
    // (it goes out, the server answers late).
    std::optional<bool> call(Command command, std::optional<bool> late, std::optional<bool> committedLate)
    {
        auto answer = std::make_shared<Answer>();
        command.answer = answer;
        std::unique_lock lock(mutex);
        if (quitting)
            return late;
        postLocked(std::move(command));
        if (!answered.wait_for(lock, callLimit, [&] { return answer->finished; })) {
            if (answer->committed)
                return committedLate;
            answer->abandoned = true;
            return late;
        }
        return answer->value;
    }

    // The hold's thread goes ahead with the command `answer` is for, unless
    // its caller gave up on it first. With the mutex held.
    static bool commitLocked(const std::shared_ptr<Answer> &answer)
    {
        if (!answer)
            return true;
        if (answer->abandoned)
            return false;
        answer->committed = true;
        return true;
    }

    void stampAlive()
    {
        aliveAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
    }

    // The keys held are gone: given back, handed over or dropped. Their
    // memory is wiped, not only let go of.
    void forget()
    {
        if (!keys.empty())
            ::explicit_bzero(keys.data(), keys.size() * sizeof(xcb_key_press_event_t));
        keys.clear();
    }

    bool lost() const { return xcb_connection_has_error(c); }

    // Tells a test what the memory of the keys held holds now.
    void showKeys()
    {
        std::function<void(const HeldKeysMemory &)> watcher;
        {
            std::lock_guard lock(mutex);
            watcher = keysWatcher;
        }
        if (!watcher)
            return;
        HeldKeysMemory memory;
        memory.held = keys.size();
        memory.copiesWiped = !copyLeft;
        const auto *bytes = reinterpret_cast<const unsigned char *>(keys.data());
        const std::size_t from = keys.size() * sizeof(xcb_key_press_event_t);
        const std::size_t to = keys.capacity() * sizeof(xcb_key_press_event_t);
        memory.restWiped = std::all_of(bytes + from, bytes + to, [](unsigned char b) { return b == 0; });
        watcher(memory);
    }

    // ---- The hold's thread ----

    void run()
    {
        copyCheck = [this](const void *memory, std::size_t size) {
            const auto *bytes = static_cast<const unsigned char *>(memory);
            copyLeft = copyLeft || std::any_of(bytes, bytes + size, [](unsigned char b) { return b != 0; });
        };
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            lettingGo = watched() ? &copyCheck : nullptr;
            readEvents(false);
            // A broken connection has nothing more to read (and every
            // grab of ours ended with it): another is opened before the
            // next command goes out, and without one only commands wake us.
            if (lost())
                fds[0].fd = reconnect() ? xcb_get_file_descriptor(c) : -1;
            std::deque<Command> batch;
            {
                std::lock_guard lock(mutex);
                if (quitting && commands.empty())
                    break;
                batch.swap(commands);
            }
            for (Command &command : batch)
                perform(command);
            if (!batch.empty())
                continue;
            showKeys();
            int timeout = -1;
            if (const auto due = dueAt()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    expire();
                    continue;
                }
                timeout = int(std::min<qint64>(left.count(), 60'000));
            }
            ::poll(fds, 2, timeout);
            if (fds[1].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t read = ::read(wake, &count, sizeof count);
            }
        }
        // Destroyed while our own keys went out: the keys held go now.
        if (std::exchange(giveBackAfterOurKeys, false))
            giveBackHeld();
        if (grabbed)
            ungrab();
        showKeys();
        lettingGo = nullptr;
    }

    bool watched() const
    {
        std::lock_guard lock(mutex);
        return bool(keysWatcher);
    }

    // Connects to the display `displayName` names, and asks for the
    // desktop's key presses and releases, whoever has the keyboard: a
    // prepared tap is taken at its release.
    bool connect()
    {
        ownDisplay::keepBrokenPipesFromEndingTheProcess();
        xcb_connection_t *connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
        const xcb_screen_t *screen = xcb_connection_has_error(connection)
                                         ? nullptr
                                         : xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (!screen) {
            xcb_disconnect(connection);
            return false;
        }
        root = screen->root;
        xiOpcode = 0;
        const xcb_query_extension_reply_t *xi = xcb_get_extension_data(connection, &xcb_input_id);
        if (xi && xi->present) {
            if (xcb_input_xi_query_version_reply_t *version = xcb_input_xi_query_version_reply(
                    connection, xcb_input_xi_query_version(connection, 2, 2), nullptr)) {
                if (version->major_version >= 2)
                    xiOpcode = xi->major_opcode;
                std::free(version);
            }
        }
        if (xiOpcode) {
            struct
            {
                xcb_input_event_mask_t head;
                uint32_t bits;
            } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                   XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
            xcb_input_xi_select_events(connection, root, 1, &mask.head);
            xcb_flush(connection);
            // The device XTest types through, ours and every other client's.
            if (xcb_input_xi_query_device_reply_t *devices = xcb_input_xi_query_device_reply(
                    connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr)) {
                for (auto it = xcb_input_xi_query_device_infos_iterator(devices); it.rem; xcb_input_xi_device_info_next(&it)) {
                    const QByteArray name(xcb_input_xi_device_info_name(it.data), xcb_input_xi_device_info_name_length(it.data));
                    if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD && name.contains("XTEST"))
                        xtestKeyboard = it.data->deviceid;
                }
                std::free(devices);
            }
        }
        c = connection;
        return true;
    }

    // Opens another connection in place of one the server closed.
    bool reopen()
    {
        xcb_connection_t *closed = c;
        if (!connect())
            return false;
        log.notice("keyboard hold: the display connection was closed by the server; opened another");
        xcb_disconnect(closed);
        return true;
    }

    // The server closed our connection (another client killed it) and
    // every grab of ours went with it. Another connection is opened; a hold
    // that was grabbed goes on there, grabbed again, with the keys it kept
    // (keys typed in the moment between go where the focus is): they are
    // handed over or given back as if nothing had happened. Where the grab
    // cannot be made again (another program has the keyboard now), the hold
    // has failed and its keys are dropped: what that program would be given
    // is not ours to send it.
    bool reconnect()
    {
        const bool wasGrabbed = grabbed;
        grabbed = false;
        prepared = false;
        draining = false;
        settle();
        if (!reopen()) {
            {
                std::lock_guard lock(mutex);
                if (holding(state))
                    state = State::failed;
            }
            forget();
            return false;
        }
        if (!wasGrabbed)
            return true;
        if (grabWindow == XCB_NONE)
            grabWindow = focusWindow();
        const uint8_t status = grabAfterLoss(XCB_GRAB_MODE_ASYNC);
        if (status == XCB_GRAB_STATUS_SUCCESS)
            return true;
        {
            std::lock_guard lock(mutex);
            if (holding(state))
                state = State::failed;
        }
        forget();
        log.notice("keyboard hold not taken again on the new connection (status {}); the keys it held are dropped",
                   int(status));
        return !lost();
    }

    // When the hold in force runs out, if one does: at its ceiling, or
    // `limit` after the main thread last showed it was alive.
    std::optional<SteadyTime> dueAt() const
    {
        std::lock_guard lock(mutex);
        if (!deadline || !holding(state) || generation != deadlineGeneration)
            return std::nullopt;
        const SteadyTime alive{SteadyTime::duration(aliveAt.load())};
        return std::min(*deadline, alive + std::chrono::duration_cast<SteadyTime::duration>(limit));
    }

    void expire()
    {
        {
            std::lock_guard lock(mutex);
            deadline.reset();
            if (!holding(state) || generation != deadlineGeneration)
                return;
            endLocked();
        }
        log.notice("keyboard hold ran out unclaimed; its keys go where the focus is");
        giveBack();
    }

    // Takes the events read so far off the connection: keys reported to
    // our grab are held, anything else is of no use here. `queuedOnly`:
    // only those xcb has read already, without reading the socket.
    void readEvents(bool queuedOnly)
    {
        while (xcb_generic_event_t *event = queuedOnly ? xcb_poll_for_queued_event(c) : xcb_poll_for_event(c)) {
            const uint8_t kind = event->response_type & 0x7f;
            if (isKey(kind) && (grabbed || draining))
                keys.push_back(*reinterpret_cast<const xcb_key_press_event_t *>(event));
            else if (kind == XCB_GE_GENERIC && prepared)
                rawKey(reinterpret_cast<const xcb_ge_generic_event_t *>(event));
            if (isKey(kind)) {
                ::explicit_bzero(event, sizeof(xcb_key_press_event_t));
                letGoOf(event, sizeof(xcb_key_press_event_t));
            }
            std::free(event);
        }
    }

    // A key of the desktop's keyboard, pressed or let go, while prepared.
    void rawKey(const xcb_ge_generic_event_t *event)
    {
        if (event->extension != xiOpcode
            || (event->event_type != XCB_INPUT_RAW_KEY_PRESS && event->event_type != XCB_INPUT_RAW_KEY_RELEASE))
            return;
        const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event);
        const bool control = std::find(controlKeys.begin(), controlKeys.end(), uint8_t(raw->detail)) != controlKeys.end();
        if (event->event_type == XCB_INPUT_RAW_KEY_PRESS) {
            // Another key first: a shortcut, not a tap.
            if (!control)
                prepared = false;
            return;
        }
        if (!control)
            return;
        prepared = false;
        takeAtRelease();
    }

    // The tap's release, as the server reported it: the hold is taken now,
    // before the main thread has seen the release (its take() finds it taken).
    void takeAtRelease()
    {
        quint64 taken = 0;
        {
            std::lock_guard lock(mutex);
            // Called off, or taken by the main thread already.
            if (generation != preparedGeneration || holding(state))
                return;
            state = State::taking;
            taken = ++generation;
            stampAlive();
            deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(ceiling);
            deadlineGeneration = taken;
        }
        dropKeysOfTheLastHold();
        finishTake(taken);
    }

    // Blocking: where the focus is (the grab goes there), which keys are
    // Control, and whether one is still down; the gesture key's release
    // then takes the hold.
    void performPrepare(quint64 prepareGeneration)
    {
        {
            std::lock_guard lock(mutex);
            if (prepareGeneration != generation || holding(state) || xiOpcode == 0)
                return;
        }
        const auto focus = xcb_get_input_focus(c);
        const auto modifiers = xcb_get_modifier_mapping(c);
        const auto keymap = xcb_query_keymap(c);
        grabWindow = XCB_NONE;
        if (xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, focus, nullptr)) {
            grabWindow = reply->focus != XCB_NONE && reply->focus != XCB_INPUT_FOCUS_POINTER_ROOT ? reply->focus : root;
            std::free(reply);
        }
        controlKeys.clear();
        if (xcb_get_modifier_mapping_reply_t *reply = xcb_get_modifier_mapping_reply(c, modifiers, nullptr)) {
            const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
            const int perModifier = reply->keycodes_per_modifier;
            for (int i = 0; i < perModifier; ++i) {
                if (const xcb_keycode_t code = codes[XCB_MAP_INDEX_CONTROL * perModifier + i])
                    controlKeys.push_back(code);
            }
            std::free(reply);
        }
        // Let go already (before this answer, whose events came first): the
        // main thread's take() comes for it.
        bool down = false;
        if (xcb_query_keymap_reply_t *reply = xcb_query_keymap_reply(c, keymap, nullptr)) {
            for (const uint8_t code : controlKeys)
                down = down || (reply->keys[code / 8] & (1 << (code % 8)));
            std::free(reply);
        }
        prepared = down && grabWindow != XCB_NONE;
        preparedGeneration = prepareGeneration;
    }

    void perform(Command &command)
    {
        // Our own keys commit where they go out, after the blocking look at
        // the focus; everything else here.
        if (command.answer) {
            std::lock_guard lock(mutex);
            if (command.kind == Command::Kind::type ? command.answer->abandoned : !commitLocked(command.answer))
                return;
        }
        std::optional<bool> value;
        switch (command.kind) {
        case Command::Kind::take:
            prepared = false;
            performTake(command);
            break;
        case Command::Kind::prepare:
            performPrepare(command.generation);
            break;
        case Command::Kind::release:
            giveBack();
            break;
        case Command::Kind::handOver:
            performHandOver(command.window);
            break;
        case Command::Kind::suspend:
            value = performSuspend();
            break;
        case Command::Kind::resume:
            performResume();
            break;
        case Command::Kind::type:
            value = performType(command.keys, command.answer);
            break;
        }
        if (command.answer) {
            std::lock_guard lock(mutex);
            // Not committed: the caller gave up before our keys went out.
            if (!command.answer->committed)
                return;
            command.answer->value = value;
            command.answer->finished = true;
            answered.notify_all();
        }
    }

    void performTake(const Command &command)
    {
        {
            std::lock_guard lock(mutex);
            // Released (or handed over) before the grab went out: no grab.
            if (command.generation != generation)
                return;
            deadline = command.at + std::chrono::duration_cast<std::chrono::steady_clock::duration>(ceiling);
            deadlineGeneration = command.generation;
            // Our own keys went out first and took it already.
            if (state != State::taking)
                return;
        }
        dropKeysOfTheLastHold();
        grabWindow = focusWindow();
        finishTake(command.generation);
    }

    // A new hold starts with no keys. Those of one let go while our own keys
    // went out, still to follow them, are dropped: sent now, they could land
    // between our keys (a held letter between our Control's press and
    // release).
    void dropKeysOfTheLastHold()
    {
        if (std::exchange(giveBackAfterOurKeys, false))
            log.notice("keyboard hold taken again while our keys went out; the keys of the last hold are dropped");
        forget();
    }

    // Blocking: grabs the keyboard on the grab's window for the hold `taken`.
    void finishTake(quint64 taken)
    {
        const uint8_t status = grab(XCB_GRAB_MODE_ASYNC);
        {
            std::lock_guard lock(mutex);
            // Released meanwhile: its command follows and lets go.
            if (taken != generation || state != State::taking)
                return;
            state = status == XCB_GRAB_STATUS_SUCCESS ? State::held : State::failed;
        }
        if (status != XCB_GRAB_STATUS_SUCCESS) {
            forget();
            log.notice("keyboard hold refused (status {}): typing goes where the focus is", int(status));
        }
    }

    void performHandOver(xcb_window_t window)
    {
        // Freezes the keyboard: what is typed from now on waits in the
        // server until we let go, and the grab's answer comes after every
        // key typed before it.
        if (grabbed)
            grab(XCB_GRAB_MODE_SYNC);
        readEvents(true);
        for (xcb_key_press_event_t key : keys) {
            key.event = window;
            key.child = XCB_NONE;
            key.event_x = 0;
            key.event_y = 0;
            key.same_screen = 1;
            // No mask: the event goes to the window's own client, the toolkit.
            xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&key));
            // The copy on the stack is wiped as the list is.
            ::explicit_bzero(&key, sizeof key);
            letGoOf(&key, sizeof key);
        }
        forget();
        if (grabbed)
            ungrab();
        else
            xcb_flush(c);
        grabWindow = XCB_NONE;
    }

    // Lets go and gives the keys held to the window with the focus, the one
    // the grab was made on unless the focus moved, as if the user had typed
    // them there now: they reach it in order, before any key typed
    // afterwards. What another client types (an on-screen keyboard, a typing
    // tool) waits while the server is ours, from before the last look at
    // what we hold until our keys are in; keys of the desktop's own keyboard
    // the server reports to our grab in the moment it takes to let go
    // follow ours at once.
    //
    // The server waits on this thread for one round trip while it is ours:
    // a process stopped just then (SIGSTOP, a debugger) keeps the display
    // waiting until it runs on or its connection closes. Nothing cheaper
    // keeps another client's keys out: a look at what we hold before the
    // server is ours lets such a key reach the grab after that look, to be
    // sent after keys typed later; a frozen keyboard instead lets the keys
    // queued meanwhile out at the ungrab, before ours.
    void giveBack()
    {
        prepared = false;
        if (!grabbed) {
            // Let go of for our own keys: the keys held follow them, in
            // order, once they are out (at resume()).
            if (ourKeysGoing && !keys.empty()) {
                giveBackAfterOurKeys = true;
                return;
            }
            forget();
            grabWindow = XCB_NONE;
            return;
        }
        const auto mapping = xcb_get_modifier_mapping(c);
        // The server waits on us for these answers: every key reported to
        // our grab so far comes before them.
        xcb_grab_server(c);
        std::optional<xcb_input_query_device_state_cookie_t> xtestState;
        if (xtestKeyboard)
            xtestState = xcb_input_query_device_state(c, uint8_t(xtestKeyboard));
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        // Closed before anything was let go of: the grab is made again on
        // another connection (or the keys are dropped), and let go of there.
        if (lost()) {
            if (reconnect() && grabbed)
                giveBack();
            else
                forget();
            return;
        }
        readEvents(true);
        Replay replay;
        if (xcb_get_modifier_mapping_reply_t *reply = xcb_get_modifier_mapping_reply(c, mapping, nullptr)) {
            const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
            for (int i = 0; i < 8 * reply->keycodes_per_modifier; ++i) {
                if (codes[i])
                    replay.modifiers.set(codes[i]);
            }
            std::free(reply);
        }
        if (xtestState) {
            if (xcb_input_query_device_state_reply_t *reply = xcb_input_query_device_state_reply(c, *xtestState, nullptr)) {
                for (auto it = xcb_input_query_device_state_classes_iterator(reply); it.rem; xcb_input_input_state_next(&it)) {
                    if (it.data->class_id != XCB_INPUT_INPUT_CLASS_KEY)
                        continue;
                    const auto *state = reinterpret_cast<const xcb_input_key_state_t *>(it.data);
                    for (int code = 0; code < 256; ++code) {
                        if (state->keys[code / 8] & (1 << (code % 8)))
                            replay.downThroughXTest.set(size_t(code));
                    }
                }
                std::free(reply);
            }
        }
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        grabbed = false;
        send(replay);
        xcb_ungrab_server(c);
        xcb_flush(c);
        // The let-go has reached the server once this answer comes; keys
        // reported to the grab before it are read with it.
        draining = true;
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        readEvents(true);
        draining = false;
        settle();
        if (!keys.empty()) {
            xcb_grab_server(c);
            send(replay);
            xcb_ungrab_server(c);
            xcb_flush(c);
        }
        grabWindow = XCB_NONE;
    }

    struct Replay
    {
        std::bitset<256> modifiers;
        // Keys the XTest keyboard counts down: a typing tool's (or an
        // on-screen keyboard's) keys that are still down.
        std::bitset<256> downThroughXTest;
    };

    // Sends the keys held through XTest, in order, and forgets them. The
    // server drops a press of a key it counts down already: a key typed
    // through XTest and still down is let go of first and pressed again in
    // its place, leaving it down as its typist left it; a key of the
    // desktop's own keyboard still down is typed and let go of (a modifier,
    // the second press of a double tap or a Shift kept down, is not pressed
    // again: the server counts it down already), so that nothing stays down
    // through XTest when the user lets go of it. Our own keys are marked as
    // such, so that the gesture watcher does not take them for the user's a
    // second time.
    void send(const Replay &replay)
    {
        // Modifiers alone type nothing, and the server keeps their state
        // whoever holds the keyboard: the second tap of a double tap is not
        // sent again. Sending it would mark the moment as ours, and the key
        // monitor would then take the user's own release of that tap, read
        // in that moment, for one of our keys.
        if (std::all_of(keys.begin(), keys.end(),
                        [&](const xcb_key_press_event_t &key) { return replay.modifiers.test(key.detail); })) {
            forget();
            return;
        }
        std::optional<SyntheticInputMarker::Scope> marker;
        std::optional<std::pair<bool, uint8_t>> last;
        const auto fake = [&](bool press, uint8_t code) {
            if (!marker)
                marker.emplace();
            // A release and a press of one key at the same time read as a
            // key repeat: the press waits a millisecond.
            const uint32_t delay = press && last == std::make_pair(false, code) ? 1 : 0;
            xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, delay, XCB_NONE, 0, 0, 0);
            last = std::make_pair(press, code);
        };
        std::bitset<256> stillDown;
        for (const xcb_key_press_event_t &key : keys)
            stillDown.set(key.detail, (key.response_type & 0x7f) == XCB_KEY_PRESS);
        for (size_t code = 0; code < 256; ++code) {
            if (stillDown.test(code) && replay.downThroughXTest.test(code))
                fake(false, uint8_t(code));
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            const uint8_t code = keys[i].detail;
            const bool press = (keys[i].response_type & 0x7f) == XCB_KEY_PRESS;
            const bool final = std::none_of(keys.begin() + qsizetype(i) + 1, keys.end(),
                                            [&](const xcb_key_press_event_t &later) { return later.detail == code; });
            if (!press || !final || replay.downThroughXTest.test(code)) {
                fake(press, code);
            } else if (!replay.modifiers.test(code)) {
                fake(true, code);
                fake(false, code);
            }
        }
        forget();
    }

    // Gives the keys held back, the keyboard not grabbed: grabbed again
    // where it was, so that keys typed from now on follow them, and let go
    // of as any hold is. Where it cannot be grabbed (another program has the
    // keyboard now), they are dropped: what it would be given is not ours to
    // send it.
    void giveBackHeld()
    {
        if (grabWindow == XCB_NONE)
            grabWindow = focusWindow();
        const uint8_t status = grab(XCB_GRAB_MODE_ASYNC);
        if (status == XCB_GRAB_STATUS_SUCCESS) {
            giveBack();
            return;
        }
        forget();
        grabWindow = XCB_NONE;
        log.notice("keyboard hold let go while our keys went out, not taken again to give its keys back (status {}); "
                   "they are dropped",
                   int(status));
    }

    bool performSuspend()
    {
        {
            std::lock_guard lock(mutex);
            if (state != State::taking && state != State::held)
                return false;
            state = State::suspended;
        }
        ourKeysGoing = true;
        // Let go, and wait until the server has: our keys follow on another connection.
        if (grabbed)
            ungrab();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return true;
    }

    void performResume()
    {
        ourKeysGoing = false;
        // Let go while our keys went out: the keys held go now, after them.
        if (std::exchange(giveBackAfterOurKeys, false)) {
            giveBackHeld();
            return;
        }
        quint64 suspended = 0;
        {
            std::lock_guard lock(mutex);
            if (state != State::suspended)
                return;
            suspended = generation;
        }
        if (grabWindow == XCB_NONE)
            grabWindow = focusWindow();
        retake(grab(XCB_GRAB_MODE_ASYNC), suspended);
    }

    std::optional<bool> performType(const std::vector<std::pair<quint8, bool>> &ours, const std::shared_ptr<Answer> &answer)
    {
        // Taken but not yet grabbed (the take runs after us): our keys go
        // where the focus is, and the grab is made there after them.
        if (grabWindow == XCB_NONE && Impl::holding(current()))
            grabWindow = focusWindow();
        quint64 suspended = 0;
        {
            std::lock_guard lock(mutex);
            // A caller that gave up first reported our keys as not sent:
            // they never go.
            if (!commitLocked(answer))
                return std::nullopt;
            if (state != State::taking && state != State::held)
                return std::nullopt;
            state = State::suspended;
            suspended = generation;
        }
        // One batch inside a grab of the server: the server delivers
        // synthetic keys as it runs their requests, so ours reach the focused
        // window while nothing is grabbed, and the keyboard grab is back
        // before the user's next key is dispatched. The server grab keeps
        // other clients out of the batch (without it the server may turn to
        // another client between two of our requests, and a key typed
        // through it, XTest from an on-screen keyboard or a typing tool,
        // would reach the window); the whole batch, its end included, is
        // sent before we wait for anything, so the server never waits on us
        // while it is grabbed.
        const xcb_window_t window = grabWindow;
        xcb_grab_server(c);
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        grabbed = false;
        for (const auto &[code, pressed] : ours)
            xcb_test_fake_input(c, pressed ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        const xcb_grab_keyboard_cookie_t regrab = requestGrab(window, XCB_GRAB_MODE_ASYNC);
        xcb_ungrab_server(c);
        xcb_flush(c);
        uint8_t status = grabReply(regrab);
        // Our keys count as sent only once the server has answered after them.
        const bool sent = !lost();
        if (!sent) {
            settle();
            status = reopen() ? grabAfterLoss(XCB_GRAB_MODE_ASYNC) : uint8_t(XCB_GRAB_STATUS_INVALID_TIME);
        } else if (status == XCB_GRAB_STATUS_NOT_VIEWABLE && window != root) {
            grabWindow = root;
            status = grabReply(requestGrab(root, XCB_GRAB_MODE_ASYNC));
        }
        if (status == XCB_GRAB_STATUS_SUCCESS)
            grabbed = true;
        settle();
        retake(status, suspended);
        return sent;
    }

    // After a suspension, with `status` the answer to the first grab:
    // another program's momentary grab (one probing for secure input) may be
    // in the way for a moment, so a few tries, a few milliseconds apart; the
    // focus has not moved meanwhile, the same window as before.
    void retake(uint8_t status, quint64 suspended)
    {
        for (int attempt = 1; attempt < 5; ++attempt) {
            if (status != XCB_GRAB_STATUS_ALREADY_GRABBED && status != XCB_GRAB_STATUS_FROZEN)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            status = grab(XCB_GRAB_MODE_ASYNC);
        }
        const bool ok = status == XCB_GRAB_STATUS_SUCCESS;
        {
            std::lock_guard lock(mutex);
            if (state == State::suspended && generation == suspended) {
                state = ok ? State::held : State::failed;
                if (ok)
                    return;
            }
        }
        // Released or handed over meanwhile: the command that did it comes
        // next and lets go of this grab, giving the keys held to where they
        // belong.
        if (ok)
            return;
        // Refused: another program has the keyboard now, and what it would
        // be given is not ours to send it.
        forget();
        log.notice("keyboard hold not taken back (status {}); the keys it held are dropped", int(status));
    }

    // Blocking: the window with the focus now. The grab is made there: a
    // grab there moves no focus, so the application in front is not told it
    // lost the keyboard (toolkits take that as losing the focus, and their
    // accessibility then reports no focused field). Without a focused
    // window, the root window.
    xcb_window_t focusWindow()
    {
        xcb_window_t window = root;
        if (xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
            // None and PointerRoot (1) are no window.
            if (reply->focus != XCB_NONE && reply->focus != XCB_INPUT_FOCUS_POINTER_ROOT)
                window = reply->focus;
            std::free(reply);
        }
        return window;
    }

    // After a grab's answer or a let-go: whether a grab of ours is in place
    // at the server is known again.
    void settle()
    {
        std::lock_guard lock(mutex);
        grabAtServer = grabbed;
        if (!grabAtServer)
            letGo.notify_all();
    }

    xcb_grab_keyboard_cookie_t requestGrab(xcb_window_t window, uint8_t keyboardMode)
    {
        {
            std::lock_guard lock(mutex);
            grabAtServer = true;
        }
        return xcb_grab_keyboard(c, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, keyboardMode);
    }

    uint8_t grabReply(xcb_grab_keyboard_cookie_t cookie)
    {
        xcb_grab_keyboard_reply_t *reply = xcb_grab_keyboard_reply(c, cookie, nullptr);
        const uint8_t status = reply ? reply->status : uint8_t(XCB_GRAB_STATUS_INVALID_TIME);
        std::free(reply);
        return status;
    }

    // Blocking: a grab on the grab's window, and when that window cannot be
    // grabbed (it went away), on the root window. A connection the server
    // closes meanwhile is replaced, and the grab made on the new one.
    uint8_t grab(uint8_t keyboardMode)
    {
        const uint8_t status = grabOnce(keyboardMode);
        if (!lost())
            return status;
        grabbed = false;
        settle();
        if (!reopen())
            return XCB_GRAB_STATUS_INVALID_TIME;
        return grabAfterLoss(keyboardMode);
    }

    // Blocking: a grab on a connection opened in place of a closed one. The
    // closed one's grab stands in the way until the server has read that it
    // closed: tries again for a moment.
    uint8_t grabAfterLoss(uint8_t keyboardMode)
    {
        const auto until = std::chrono::steady_clock::now() + lostGrabLimit;
        uint8_t status = grabOnce(keyboardMode);
        while ((status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN) && !lost()
               && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            status = grabOnce(keyboardMode);
        }
        return status;
    }

    uint8_t grabOnce(uint8_t keyboardMode)
    {
        const xcb_window_t window = grabWindow == XCB_NONE ? root : grabWindow;
        uint8_t status = grabReply(requestGrab(window, keyboardMode));
        if (status == XCB_GRAB_STATUS_NOT_VIEWABLE && window != root) {
            grabWindow = root;
            status = grabReply(requestGrab(root, keyboardMode));
        }
        if (status == XCB_GRAB_STATUS_SUCCESS)
            grabbed = true;
        settle();
        return status;
    }

    // Lets go, and waits until the server has: a probe for another
    // program's grab that comes after finds none of ours.
    void ungrab()
    {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
        grabbed = false;
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        settle();
    }
};

X11KeyboardHold::X11KeyboardHold(Duration limit, std::optional<Duration> ceiling)
    : d(std::make_unique<Impl>())
{
    d->limit = limit;
    d->ceiling = std::max(limit, ceiling.value_or(limit));
    // The toolkit's display: the hand-over sends to its windows.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return;
    Display *display = x11->display();
    d->displayName = display ? QByteArray(DisplayString(display)) : QByteArray();
    d->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wake < 0 || !d->connect()) {
        if (d->wake >= 0)
            ::close(d->wake);
        d->wake = -1;
        return;
    }
    // While a hold is on, the main thread says every tick that it is alive;
    // a tick that finds none stops.
    d->heartbeat = std::make_unique<QTimer>();
    d->heartbeat->setInterval(heartbeatInterval);
    QObject::connect(d->heartbeat.get(), &QTimer::timeout, [impl = d.get()] {
        if (Impl::holding(impl->current()))
            impl->stampAlive();
        else
            impl->heartbeat->stop();
    });
    d->thread = std::thread([impl = d.get()] { impl->run(); });
}

X11KeyboardHold::~X11KeyboardHold()
{
    if (!d->c)
        return;
    {
        std::lock_guard lock(d->mutex);
        d->quitting = true;
        d->endLocked();
        d->postLocked(Impl::Command::of(Impl::Command::Kind::release));
    }
    d->thread.join();
    xcb_disconnect(d->c);
    ::close(d->wake);
}

void X11KeyboardHold::take()
{
    std::lock_guard lock(d->mutex);
    // Taken already at the tap's release by the hold's thread, or now: the
    // main thread's sign of life starts with it.
    if (d->heartbeat && !d->heartbeat->isActive()) {
        d->stampAlive();
        d->heartbeat->start();
    }
    if (Impl::holding(d->state))
        return;
    if (!d->c) {
        d->state = Impl::State::failed;
        return;
    }
    d->state = Impl::State::taking;
    const quint64 generation = ++d->generation;
    d->stampAlive();
    // The thread asks where the focus is and grabs the keyboard there.
    d->postLocked(Impl::Command::taking(generation));
}

void X11KeyboardHold::prepare()
{
    std::lock_guard lock(d->mutex);
    if (!d->c || Impl::holding(d->state))
        return;
    auto command = Impl::Command::of(Impl::Command::Kind::prepare);
    command.generation = d->generation;
    d->postLocked(std::move(command));
}

void X11KeyboardHold::release()
{
    std::lock_guard lock(d->mutex);
    if (Impl::holding(d->endLocked()))
        d->postLocked(Impl::Command::of(Impl::Command::Kind::release));
}

void X11KeyboardHold::handOver(QWindow *window)
{
    std::lock_guard lock(d->mutex);
    if (!Impl::holding(d->endLocked()))
        return;
    if (!window) {
        d->postLocked(Impl::Command::of(Impl::Command::Kind::release));
        return;
    }
    auto command = Impl::Command::of(Impl::Command::Kind::handOver);
    command.window = xcb_window_t(window->winId());
    d->postLocked(std::move(command));
}

bool X11KeyboardHold::isHolding() const
{
    return Impl::holding(d->current());
}

bool X11KeyboardHold::holdingOnceLetGo(std::chrono::milliseconds within)
{
    std::unique_lock lock(d->mutex);
    d->letGo.wait_for(lock, within, [&] { return Impl::holding(d->state) || !d->grabAtServer; });
    return Impl::holding(d->state);
}

bool X11KeyboardHold::isGrabbed() const
{
    return d->current() == Impl::State::held;
}

void X11KeyboardHold::watchHeldKeys(std::function<void(const HeldKeysMemory &)> watcher)
{
    std::lock_guard lock(d->mutex);
    d->keysWatcher = std::move(watcher);
}

bool X11KeyboardHold::failed() const
{
    return d->current() == Impl::State::failed;
}

bool X11KeyboardHold::suspend()
{
    if (!d->c)
        return false;
    return d->call(Impl::Command::of(Impl::Command::Kind::suspend), false, true).value_or(false);
}

void X11KeyboardHold::resume()
{
    if (d->c)
        d->call(Impl::Command::of(Impl::Command::Kind::resume), std::nullopt, std::nullopt);
}

std::optional<bool> X11KeyboardHold::typeWhileHeld(const std::vector<std::pair<quint8, bool>> &keys)
{
    if (!d->c || !isHolding())
        return std::nullopt;
    auto command = Impl::Command::of(Impl::Command::Kind::type);
    command.keys = keys;
    // A thread that does not come to it in time: our keys count as not
    // sent, and never go; once they went out, they count as sent.
    return d->call(std::move(command), false, true);
}

} // namespace solvane
