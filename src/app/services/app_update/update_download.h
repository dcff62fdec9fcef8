#pragma once
// Streams one archive download into a file, hashing it on the way: an idle limit on the clock,
// a size cap and a free-space check, and progress after every chunk.
#include "base/clock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkReply>
#include <QObject>

#include <functional>
#include <optional>

namespace pq {

// Bytes received so far and the total when the server said it.
using UpdateProgress = std::function<void(qint64 received, std::optional<qint64> total)>;

class UpdateDownload final : public QObject
{
    Q_OBJECT
public:
    enum class Failure { none, status, stalled, tooLarge, noSpace, writeFailed };

    // freeBytes: what the file's folder can still take, or none when unknown.
    UpdateDownload(QNetworkReply *reply, QFile &file, Clock &clock, milliseconds idleLimit, qint64 maxBytes,
                   std::optional<qint64> freeBytes, UpdateProgress progress);
    ~UpdateDownload() override;

    bool isDone() const { return _done; }
    Failure failure() const { return _failure; }
    int status() const { return _status; }
    qint64 received() const { return _received; }
    QByteArray sha256() const { return _hash.result(); }

signals:
    void done();

private:
    void onHead();
    void take();
    void fail(Failure failure);
    void finish();
    void armIdleLimit();

    QNetworkReply *_reply;
    QFile &_file;
    Clock &_clock;
    milliseconds _idleLimit;
    qint64 _maxBytes;
    std::optional<qint64> _freeBytes;
    UpdateProgress _progress;
    QCryptographicHash _hash{QCryptographicHash::Sha256};
    ScheduledCallHandle _idle;
    std::optional<qint64> _total;
    qint64 _received = 0;
    int _status = 0;
    bool _headSeen = false;
    bool _done = false;
    Failure _failure = Failure::none;
};

} // namespace pq
