#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <chrono>

namespace solvane {

// A silent player that repeats one clip for as long as it plays and hands out
// every frame it shows. It never keeps the display awake.
class VideoPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Loads a clip; nothing plays until play(). A file that cannot be opened
    // leaves the player without frames.
    virtual void load(const QString &file) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(std::chrono::milliseconds position) = 0;
    virtual bool isPlaying() const = 0;

signals:
    // A null frame: the player has nothing to show any more.
    void frameChanged(const QImage &frame);
};

} // namespace solvane
