/*
 * Keeps the chosen OCR speed as one word in a text file and holds the current value in memory for
 * listeners. The controller starts at slow and launches a detached read of its store, whose result
 * goes through setState, the same path that setSpeed takes before writing. The words from
 * ocrRunSpeedName are both written and compared on reading, so they are the file format.
 */
#include "services/ocr/ocr_run_speed.h"

#include "base/run_detached.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QFile>
#include <QSaveFile>

namespace pq {

QString ocrRunSpeedName(OcrRunSpeed speed)
{
    switch (speed) {
    case OcrRunSpeed::slow:
        return QStringLiteral("slow");
    case OcrRunSpeed::medium:
        return QStringLiteral("medium");
    case OcrRunSpeed::fast:
        return QStringLiteral("fast");
    }
    return {};
}

QString toString(OcrRunSpeed speed)
{
    return QStringLiteral("OcrRunSpeed.") + ocrRunSpeedName(speed);
}

milliseconds ocrRunSpeedPause(OcrRunSpeed speed)
{
    switch (speed) {
    case OcrRunSpeed::slow:
        return milliseconds(4000);
    case OcrRunSpeed::medium:
        return milliseconds(1000);
    case OcrRunSpeed::fast:
        break;
    }
    return milliseconds(0);
}

FileOcrRunSpeedStore::FileOcrRunSpeedStore(DirectoryLocator documentsDirectory)
    : _documentsDirectory(std::move(documentsDirectory))
{
}

std::optional<QString> FileOcrRunSpeedStore::file() const
{
    const auto dir = _documentsDirectory ? _documentsDirectory() : std::nullopt;
    if (!dir)
        return std::nullopt;
    return *dir + QStringLiteral("/ocr_run_speed.txt");
}

QCoro::Task<std::optional<OcrRunSpeed>> FileOcrRunSpeedStore::read()
{
    const auto path = file();
    if (!path)
        co_return std::nullopt;
    QFile f(*path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    // Trimming lets a file that ends in a newline, such as "fast\n", still match its word.
    const QString text = QString::fromUtf8(f.readAll()).trimmed();
    for (OcrRunSpeed speed : {OcrRunSpeed::slow, OcrRunSpeed::medium, OcrRunSpeed::fast}) {
        if (text == ocrRunSpeedName(speed))
            co_return speed;
    }
    co_return OcrRunSpeed::slow;
}

QCoro::Task<> FileOcrRunSpeedStore::write(OcrRunSpeed speed)
{
    const auto path = file();
    if (!path)
        co_return;
    // QSaveFile replaces the target only on commit, so a write that fails halfway leaves the
    // former word in place.
    QSaveFile f(*path);
    if (!f.open(QIODevice::WriteOnly))
        co_return;
    f.write(ocrRunSpeedName(speed).toUtf8());
    f.commit();
}

std::unique_ptr<OcrRunSpeedStore> buildPlatformOcrRunSpeedStore()
{
    return std::make_unique<FileOcrRunSpeedStore>(applicationDocumentsDirectory);
}

OcrRunSpeedStore &ocrRunSpeedStore()
{
    static const std::unique_ptr<OcrRunSpeedStore> store = buildPlatformOcrRunSpeedStore();
    return *store;
}

OcrRunSpeedController::OcrRunSpeedController(OcrRunSpeedStore &store)
    : _store(store)
    , _alive(std::make_shared<OcrRunSpeedController *>(this))
{
    // The read gets the store pointer and the shared cell instead of `this`, because it may resume
    // after the controller is gone. The store itself must outlive that read.
    runDetached(loadPersisted(&_store, _alive));
}

OcrRunSpeedController::~OcrRunSpeedController()
{
    *_alive = nullptr;
}

void OcrRunSpeedController::setState(OcrRunSpeed speed)
{
    // An equal value tells nobody: a stored "slow" read at startup reaches no listener.
    if (_speed == speed)
        return;
    _speed = speed;
    for (const auto &listener : _listeners)
        listener(speed);
}

QCoro::Task<> OcrRunSpeedController::loadPersisted(OcrRunSpeedStore *store, std::shared_ptr<OcrRunSpeedController *> self)
{
    const auto stored = co_await store->read();
    if (*self && stored)
        (*self)->setState(*stored);
}

QCoro::Task<> OcrRunSpeedController::setSpeed(OcrRunSpeed speed)
{
    // Listeners run before the write begins, and a failed write does not roll the state back.
    setState(speed);
    co_await _store.write(speed);
}

} // namespace pq
