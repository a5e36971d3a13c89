#pragma once

#include "Foundation/UserDefaults.h"
#include "Platform/Audio/OutputVolumeControlling.h"

#include <memory>

namespace solvane {

class Waker;

// Lowers the default output to 0.3 of its volume while the user dictates and
// gives it back afterwards, unless the user changed it meanwhile. What was
// lowered is recorded in the user defaults before the volume changes, so a
// run that never restored (a crash) is repaired by the next restore().
// Operations run one after another in the order they were called.
class OutputVolumeDucker
{
public:
    static inline const QString recordKey = QStringLiteral("io.solvane.app.audio.duckedOutput");
    static constexpr float duckFactor = 0.3f;
    static constexpr float restoreTolerance = 0.01f;

    OutputVolumeDucker(std::shared_ptr<OutputVolumeControlling> output, std::shared_ptr<UserDefaults> defaults);

    // Lowers the default output unless a lowering is already recorded.
    QCoro::Task<void> duck();
    // Ends a recorded lowering: the record goes, and the volume comes back
    // exactly as it was when the device still has the lowered volume.
    QCoro::Task<void> restore();

private:
    class Turn;
    QCoro::Task<std::shared_ptr<Turn>> takeTurn();
    QCoro::Task<void> duckNow();
    QCoro::Task<void> restoreNow();

    std::shared_ptr<OutputVolumeControlling> m_output;
    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<Waker> m_lastTurn;
};

} // namespace solvane
