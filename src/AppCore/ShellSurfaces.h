#pragma once

#include "Foundation/AsyncStream.h"
#include "Settings/SettingsWindowing.h"
#include "Shortcuts/ShortcutAction.h"

#include <QPointF>
#include <optional>

namespace solvane {

// The surfaces the application shell starts and stops but does not draw
// itself: the field icon, the left-edge side panel and its edge watcher, and
// the settings window (Settings/SettingsWindowing.h). Main thread. The Null…
// classes show nothing.

class FieldIconControlling
{
public:
    virtual ~FieldIconControlling() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // One element per click on one of the icon's buttons.
    virtual AsyncStream<ShortcutAction> &actions() = 0;
    // Global screen point (top-left origin) of the field the icon follows.
    virtual std::optional<QPointF> fieldAnchor() const = 0;
};

class SidePanelControlling
{
public:
    virtual ~SidePanelControlling() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual AsyncStream<ShortcutAction> &actions() = 0;
};

class LeftEdgeWatching
{
public:
    virtual ~LeftEdgeWatching() = default;
    virtual void stop() = 0;
    // One element each time the pointer reveals the left screen edge.
    virtual AsyncStream<Unit> &reveals() = 0;
};

// Streams that stay open and never carry anything.
template<typename T>
class SilentStream
{
public:
    SilentStream()
    {
        auto [stream, continuation] = AsyncStream<T>::create();
        m_stream = std::move(stream);
        m_continuation = std::move(continuation);
    }
    AsyncStream<T> &stream() { return m_stream; }

private:
    AsyncStream<T> m_stream;
    typename AsyncStream<T>::Continuation m_continuation;
};

class NullFieldIcon final : public FieldIconControlling
{
public:
    void start() override {}
    void stop() override {}
    void suspend() override {}
    void resume() override {}
    AsyncStream<ShortcutAction> &actions() override { return m_actions.stream(); }
    std::optional<QPointF> fieldAnchor() const override { return std::nullopt; }

private:
    SilentStream<ShortcutAction> m_actions;
};

class NullSidePanel final : public SidePanelControlling
{
public:
    void show() override {}
    void hide() override {}
    AsyncStream<ShortcutAction> &actions() override { return m_actions.stream(); }

private:
    SilentStream<ShortcutAction> m_actions;
};

class NullLeftEdgeWatcher final : public LeftEdgeWatching
{
public:
    void stop() override {}
    AsyncStream<Unit> &reveals() override { return m_reveals.stream(); }

private:
    SilentStream<Unit> m_reveals;
};

} // namespace solvane
