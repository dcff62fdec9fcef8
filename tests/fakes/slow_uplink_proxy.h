#pragma once
// A TCP relay on 127.0.0.1 in front of a fake: answers come back at once, but what the client
// sends is passed on at a pace set by the test's clock, as over a slow uplink. The relay reads
// from the client only what it may pass on, so the client's own upload slows down too (TCP
// flow control), as it would on the real line.
#include "base/clock.h"

#include <QObject>
#include <QTcpServer>

#include <memory>
#include <vector>

class QTcpSocket;

namespace pq::fake {

class SlowUplinkProxy : public QObject
{
public:
    // Passes on bytesPerTick of the client's bytes at every tick of the clock.
    SlowUplinkProxy(quint16 targetPort, Clock &clock, qint64 bytesPerTick, milliseconds tick);
    ~SlowUplinkProxy() override;

    quint16 listen();
    QString baseUrl() const; // http://127.0.0.1:<port>

    // From the next tick on (0 holds everything back, as a line that has stalled).
    void setBytesPerTick(qint64 bytes) { _bytesPerTick = bytes; }

    qint64 granted() const { return _granted; }  // bytes the ticks so far allow
    qint64 relayed() const { return _relayed; }  // client bytes passed on

private:
    struct Link;
    void onNewConnection();
    void pump();
    void tick();

    quint16 _targetPort;
    Clock &_clock;
    qint64 _bytesPerTick;
    milliseconds _tick;
    QTcpServer _server;
    std::vector<std::unique_ptr<Link>> _links;
    qint64 _granted = 0;
    qint64 _relayed = 0;
    ScheduledCallHandle _timer;
};

} // namespace pq::fake
