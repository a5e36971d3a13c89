#pragma once

#include "Account/AccountError.h"
#include "Foundation/CancellationToken.h"
#include "Foundation/Clock.h"
#include "Foundation/Result.h"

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
// - a failed save does not count as saved: the next change retries it.
// Main thread; the owner's fields are reached only through the hooks.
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

    SettingsRecordSync(Hooks hooks, std::shared_ptr<Clock> clock)
        : m_hooks(std::move(hooks))
        , m_clock(std::move(clock))
    {
    }
    ~SettingsRecordSync()
    {
        *m_alive = false;
        m_debounce.cancel();
    }
    SettingsRecordSync(const SettingsRecordSync &) = delete;
    SettingsRecordSync &operator=(const SettingsRecordSync &) = delete;

    bool isLoaded() const { return m_loaded; }
    // The last load failed and none has succeeded yet.
    bool loadFailed() const { return m_loadFailed; }
    // The last save failed and none has succeeded since.
    bool saveFailed() const { return m_saveFailed; }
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
        if (m_loaded && (m_saving || !m_lastSaved || m_hooks.snapshot() != *m_lastSaved))
            co_return;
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
        auto save = m_hooks.save;
        for (;;) {
            const Record sent = m_hooks.snapshot();
            if (m_lastSaved && *m_lastSaved == sent)
                co_return;
            m_lastSaved = sent;
            m_saving = true;
            const Saved saved = co_await save(sent);
            if (!*alive)
                co_return;
            m_saving = false;
            if (saved.ok()) {
                m_confirmed = sent;
                if (m_saveFailed) {
                    m_saveFailed = false;
                    notify();
                }
                continue;
            }
            if (m_hooks.saveFailed)
                m_hooks.saveFailed(saved.error());
            // Not stored: the next change saves again, and a load does not
            // take the fields for saved.
            m_lastSaved = m_confirmed;
            m_saveFailed = true;
            notify();
            // Without a newer change, nothing is retried by itself.
            if (m_hooks.snapshot() == sent)
                co_return;
        }
    }

    // A field changed: saves after `delay` without a further change (typing),
    // or at once when the delay is zero or there is no clock.
    void changed(Duration delay)
    {
        m_debounce.cancel();
        m_debounce = CancellationSource();
        if (delay <= Duration::zero() || !m_clock) {
            persist();
            return;
        }
        later(m_alive, m_clock, delay, m_debounce.token(), this);
    }

private:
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
    bool m_saving = false;
    quint64 m_loadGeneration = 0;
    // What was last handed to a save (or loaded), and what the backend last
    // confirmed.
    std::optional<Record> m_lastSaved;
    std::optional<Record> m_confirmed;
    CancellationSource m_debounce;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace solvane
