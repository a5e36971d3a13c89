#pragma once

#include "Account/AccountError.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Foundation/Result.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// Loads one record of the backend into a pane's fields and saves the
// fields back after every change, so that nothing the user typed is lost or
// stored out of order:
// - nothing is saved before a load has succeeded (a failed load never
//   leads to overwriting the stored record with empty fields);
// - one save at a time; when it ends, the fields are saved again if they
//   changed meanwhile, so the last change is the one stored;
// - a failed save does not count as saved: it is tried again after a wait
//   that grows from `firstRetry` to `lastRetry`, and at once on the next
//   change or load, until it is stored; `saveFailed()` holds until then;
// - what is not saved yet when the sync goes (its window closes, typing
//   still waiting for its pause, a save under way) is saved after it, once.
// Main thread; the owner's fields are reached only through the hooks, the
// last time from this object's destructor (so the fields must outlive it).
template<typename Record>
class SettingsRecordSync
{
public:
    using Fetched = Result<Record, AccountError>;
    using Saved = Result<Unit, AccountError>;

    struct Hooks
    {
        // The fields as they stand, and their replacement by a loaded record.
        std::function<Record()> snapshot;
        std::function<void(const Record &)> apply;
        std::function<QCoro::Task<Fetched>()> fetch;
        std::function<QCoro::Task<Saved>(Record)> save;
        // A save failed (for the log).
        std::function<void(const AccountError &)> saveFailed;
        // loaded, loadFailed, saveFailed or the fields changed.
        std::function<void()> changed;
    };

    static constexpr Duration firstRetry = std::chrono::seconds(2);
    static constexpr Duration lastRetry = std::chrono::seconds(30);

    SettingsRecordSync(Hooks hooks, std::shared_ptr<Clock> clock)
        : m_hooks(std::move(hooks))
        , m_clock(std::move(clock))
    {
    }
    ~SettingsRecordSync()
    {
        *m_alive = false;
        m_debounce.cancel();
        m_retry.cancel();
        if (!m_loaded || !m_hooks.snapshot || !m_hooks.save)
            return;
        const Record fields = m_hooks.snapshot();
        if (m_lastSaved && *m_lastSaved == fields)
            return;
        if (m_saving)
            *m_afterLast = fields; // the save under way saves them when it ends
        else
            saveOnce(m_hooks.save, fields);
    }
    SettingsRecordSync(const SettingsRecordSync &) = delete;
    SettingsRecordSync &operator=(const SettingsRecordSync &) = delete;

    bool isLoaded() const { return m_loaded; }
    // The last load failed and none has succeeded yet.
    bool loadFailed() const { return m_loadFailed; }
    // The last save failed and none has succeeded since.
    bool saveFailed() const { return m_saveFailed; }
    // Why the last save failed, while saveFailed() holds.
    const std::optional<AccountError> &saveError() const { return m_saveError; }
    bool isSaving() const { return m_saving; }
    const std::optional<Record> &lastSaved() const { return m_lastSaved; }

    // Fetches the record. The first success fills the fields; a later one
    // replaces them only while nothing the user changed is still unsaved.
    QCoro::Task<void> load()
    {
        const std::shared_ptr<bool> alive = m_alive;
        const quint64 generation = ++m_loadGeneration;
        auto fetch = m_hooks.fetch;
        const Fetched fetched = co_await fetch();
        if (!*alive || generation != m_loadGeneration)
            co_return;
        if (!fetched.ok()) {
            if (!m_loaded) {
                m_loadFailed = true;
                notify();
            }
            co_return;
        }
        if (m_loaded && (m_saving || !m_lastSaved || m_hooks.snapshot() != *m_lastSaved)) {
            // The pane is shown again over a value that did not save yet:
            // try it now rather than at the end of the wait.
            if (m_saveFailed && !m_saving)
                co_await persist();
            co_return;
        }
        m_debounce.cancel();
        m_hooks.apply(fetched.value());
        m_lastSaved = m_hooks.snapshot();
        m_confirmed = m_lastSaved;
        m_loaded = true;
        m_loadFailed = false;
        notify();
    }

    // Saves the fields unless they equal what was saved last. Returns at
    // once while another save runs: that one saves again when it ends.
    QCoro::Task<void> persist()
    {
        if (!m_loaded || m_saving)
            co_return;
        const std::shared_ptr<bool> alive = m_alive;
        const auto afterLast = m_afterLast;
        auto save = m_hooks.save;
        m_retry.cancel();
        for (;;) {
            const Record sent = m_hooks.snapshot();
            if (m_lastSaved && *m_lastSaved == sent)
                co_return;
            m_lastSaved = sent;
            m_saving = true;
            const Saved saved = co_await save(sent);
            if (!*alive) {
                // Gone meanwhile: what was typed after this save goes too.
                if (*afterLast && (!saved.ok() || **afterLast != sent))
                    co_await save(**afterLast);
                co_return;
            }
            m_saving = false;
            if (saved.ok()) {
                m_confirmed = sent;
                m_retryDelay = firstRetry;
                if (m_saveFailed) {
                    m_saveFailed = false;
                    m_saveError.reset();
                    notify();
                }
                continue;
            }
            if (m_hooks.saveFailed)
                m_hooks.saveFailed(saved.error());
            // Not stored: a load does not take the fields for saved, and
            // they are saved again.
            m_lastSaved = m_confirmed;
            m_saveFailed = true;
            m_saveError = saved.error();
            notify();
            if (m_hooks.snapshot() == sent) {
                retryLater();
                co_return;
            }
        }
    }

    // A field changed: saves after `delay` without a further change (typing),
    // or at once when the delay is zero or there is no clock.
    void changed(Duration delay)
    {
        m_retry.cancel();
        m_debounce.cancel();
        m_debounce = CancellationSource();
        if (delay <= Duration::zero() || !m_clock) {
            persist();
            return;
        }
        later(m_alive, m_clock, delay, m_debounce.token(), this);
    }

private:
    // After a failed save without a newer change: the same fields again
    // once the wait is over, each wait twice the last, up to `lastRetry`.
    void retryLater()
    {
        if (!m_clock)
            return;
        m_retry.cancel();
        m_retry = CancellationSource();
        const Duration delay = m_retryDelay;
        m_retryDelay = std::min<Duration>(m_retryDelay * 2, lastRetry);
        later(m_alive, m_clock, delay, m_retry.token(), this);
    }

    // A save that nothing waits for; `save` is kept in the frame.
    static QCoro::Task<void> saveOnce(std::function<QCoro::Task<Saved>(Record)> save, Record record)
    {
        co_await save(std::move(record));
    }

    static QCoro::Task<void> later(std::shared_ptr<bool> alive, std::shared_ptr<Clock> clock, Duration delay,
                                   CancellationToken token, SettingsRecordSync *self)
    {
        const bool elapsed = co_await clock->sleep(delay, token);
        if (!elapsed || !*alive || token.isCancelled())
            co_return;
        co_await self->persist();
    }

    void notify()
    {
        if (m_hooks.changed)
            m_hooks.changed();
    }

    Hooks m_hooks;
    std::shared_ptr<Clock> m_clock;
    bool m_loaded = false;
    bool m_loadFailed = false;
    bool m_saveFailed = false;
    std::optional<AccountError> m_saveError;
    bool m_saving = false;
    quint64 m_loadGeneration = 0;
    // What was last handed to a save (or loaded), and what the backend last
    // confirmed.
    std::optional<Record> m_lastSaved;
    std::optional<Record> m_confirmed;
    CancellationSource m_debounce;
    CancellationSource m_retry;
    Duration m_retryDelay = firstRetry;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Fields left unsaved while a save was under way when this object went.
    std::shared_ptr<std::optional<Record>> m_afterLast = std::make_shared<std::optional<Record>>();
};

} // namespace solvane
