#pragma once

#include "Foundation/AsyncStream.h"
#include "SidePanel/FieldIconControlling.h"
#include "SidePanel/LeftEdgeWatching.h"
#include "SidePanel/SidePanelControlling.h"
#include "Settings/SettingsWindowing.h"
#include "Shortcuts/ShortcutAction.h"

#include <QPointF>
#include <optional>

namespace solvane {

// The surfaces the application shell starts and stops but does not draw
// itself: the field icon, the left-edge side panel and its edge watcher, and
// the settings window (Settings/SettingsWindowing.h). Main thread. The Null…
// classes show nothing.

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
