#pragma once

#include "Foundation/WallClock.h"

#include <functional>
#include <memory>

namespace solvane {

// Wall time the test decides: a fixed instant, or whatever `read` answers.
class TestWallClock final : public WallClock
{
public:
    explicit TestWallClock(std::function<QDateTime()> read)
        : m_read(std::move(read))
    {
    }
    explicit TestWallClock(QDateTime fixed)
        : m_read([fixed] { return fixed; })
    {
    }

    QDateTime now() const override { return m_read(); }

    static std::shared_ptr<WallClock> reading(std::function<QDateTime()> read)
    {
        return std::make_shared<TestWallClock>(std::move(read));
    }

private:
    std::function<QDateTime()> m_read;
};

} // namespace solvane
