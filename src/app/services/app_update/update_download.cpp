/*
 * Writes the body of a network reply to a file chunk by chunk and hashes the same bytes. onHead
 * judges the status and the announced length before take accepts any data, and take then checks
 * the limits again against what really arrives. All endings meet in finish, which emits done once.
 * A connection that breaks sets no Failure, so Failure::none alone does not prove a complete file.
 */
#include "services/app_update/update_download.h"

namespace pq {

UpdateDownload::UpdateDownload(QNetworkReply *reply, QFile &file, Clock &clock, milliseconds idleLimit,
                               qint64 maxBytes, std::optional<qint64> freeBytes, UpdateProgress progress)
    : _reply(reply), _file(file), _clock(clock), _idleLimit(idleLimit), _maxBytes(maxBytes),
      _freeBytes(freeBytes), _progress(std::move(progress))
{
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { onHead(); });
    connect(reply, &QIODevice::readyRead, this, [this] { take(); });
    // Bytes may still be buffered when the reply finishes, so they are taken before the download
    // is closed.
    connect(reply, &QNetworkReply::finished, this, [this] {
        take();
        finish();
    });
    // Connecting and waiting for the head count as idle time too.
    armIdleLimit();
}

UpdateDownload::~UpdateDownload()
{
    if (_idle)
        _idle->cancel();
}

void UpdateDownload::armIdleLimit()
{
    if (_idle)
        _idle->cancel();
    // The previous call was cancelled above, so one time-out at most is pending, counted from the
    // latest sign of life.
    _idle = _clock.schedule(_idleLimit, [this] { fail(Failure::stalled); });
}

void UpdateDownload::onHead()
{
    if (_done || _headSeen)
        return;
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    // A redirect's head comes first; the answer that counts is the one after it.
    _status = status.toInt();
    if (_status >= 300 && _status < 400)
        return;
    _headSeen = true;
    armIdleLimit();
    if (_status != 200)
        return fail(Failure::status);
    const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() >= 0)
        _total = length.toLongLong();
    if (_total && *_total > _maxBytes)
        return fail(Failure::tooLarge);
    if (_total && _freeBytes && *_total > *_freeBytes)
        return fail(Failure::noSpace);
    if (_progress)
        _progress(0, _total);
}

void UpdateDownload::take()
{
    if (_done)
        return;
    if (!_headSeen)
        onHead();
    if (_done || !_headSeen)
        return;
    const QByteArray chunk = _reply->readAll();
    if (chunk.isEmpty())
        return;
    armIdleLimit();
    // Checked per chunk because the server may announce no length. With a limit of 100 and 90
    // received, a chunk of 11 is refused before it is written. Subtracting avoids an overflowing
    // sum.
    if (chunk.size() > _maxBytes - _received)
        return fail(Failure::tooLarge);
    if (_freeBytes && chunk.size() > *_freeBytes - _received)
        return fail(Failure::noSpace);
    if (_file.write(chunk) != chunk.size())
        return fail(Failure::writeFailed);
    _hash.addData(chunk);
    _received += chunk.size();
    if (_progress)
        _progress(_received, _total);
}

void UpdateDownload::fail(Failure failure)
{
    if (_done)
        return;
    _failure = failure;
    finish();
}

void UpdateDownload::finish()
{
    if (_done)
        return;
    // Set before abort, which emits finished at once and so re-enters take and finish; both then
    // return immediately.
    _done = true;
    if (_idle)
        _idle->cancel();
    if (!_reply->isFinished())
        _reply->abort();
    emit done();
}

} // namespace pq
