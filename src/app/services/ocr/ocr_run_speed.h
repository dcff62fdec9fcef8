#pragma once
// How hard unattended OCR work may use the machine: the pause between OCR passes of the
// pre-scan and of the home screen's import. Stored in ocr_run_speed.txt in the documents folder.
#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pq {

enum class OcrRunSpeed { slow, medium, fast };

QString ocrRunSpeedName(OcrRunSpeed speed);     // "slow"
QString toString(OcrRunSpeed speed);            // "OcrRunSpeed.slow"
milliseconds ocrRunSpeedPause(OcrRunSpeed speed); // 4 s, 1 s, none

class OcrRunSpeedStore
{
public:
    virtual ~OcrRunSpeedStore() = default;
    // Nothing when there is no file or it cannot be read; an unknown word reads as slow.
    virtual QCoro::Task<std::optional<OcrRunSpeed>> read() = 0;
    // Failures are ignored.
    virtual QCoro::Task<> write(OcrRunSpeed speed) = 0;
};

class FileOcrRunSpeedStore final : public OcrRunSpeedStore
{
public:
    using DirectoryLocator = std::function<std::optional<QString>()>;
    explicit FileOcrRunSpeedStore(DirectoryLocator documentsDirectory);

    QCoro::Task<std::optional<OcrRunSpeed>> read() override;
    QCoro::Task<> write(OcrRunSpeed speed) override;
    // The documents directory followed by "/ocr_run_speed.txt", or nothing.
    std::optional<QString> file() const;

private:
    DirectoryLocator _documentsDirectory;
};

// The single store of the run, over the application documents directory.
OcrRunSpeedStore &ocrRunSpeedStore();
std::unique_ptr<OcrRunSpeedStore> buildPlatformOcrRunSpeedStore();

// The current speed: slow at once, then the stored value as soon as it is read (also after a
// change made in the meantime). Listeners hear every change of the state.
class OcrRunSpeedController
{
public:
    using Listener = std::function<void(OcrRunSpeed)>;

    explicit OcrRunSpeedController(OcrRunSpeedStore &store);
    ~OcrRunSpeedController();
    OcrRunSpeedController(const OcrRunSpeedController &) = delete;
    OcrRunSpeedController &operator=(const OcrRunSpeedController &) = delete;

    OcrRunSpeed speed() const { return _speed; }
    // The state changes at once; the file is written afterwards.
    QCoro::Task<> setSpeed(OcrRunSpeed speed);
    void addListener(Listener listener) { _listeners.push_back(std::move(listener)); }

private:
    static QCoro::Task<> loadPersisted(OcrRunSpeedStore *store, std::shared_ptr<OcrRunSpeedController *> self);
    void setState(OcrRunSpeed speed);

    OcrRunSpeedStore &_store;
    OcrRunSpeed _speed = OcrRunSpeed::slow;
    std::vector<Listener> _listeners;
    // Cleared on destruction, so a late file read never reaches a destroyed controller.
    std::shared_ptr<OcrRunSpeedController *> _alive;
};

} // namespace pq
