/*
 * Sends questions over one UDP socket and passes the records it hears to the coroutines waiting
 * for them. A lookup puts a Pending in the shared list, asks, and suspends in a Wait. Socket
 * events then drive readDatagrams, which remembers each new record in _heard and has deliver match
 * it against the waiting lookups. A lookup made before start() or after stop() returns at once
 * with nothing. Callbacks and resumed coroutines run inside these calls, so the lists may change
 * underneath them.
 */
#include "services/printing/mdns_client.h"

#include "base/exceptions.h"

#include <QNetworkDatagram>

#include <coroutine>

namespace pq {

namespace {
constexpr qsizetype maxHeardRecords = 1024;
}

// One lookup waiting for records: resumed once, by its first record (lookupFirst), its
// time-out, or the client's stop. A coroutine destroyed while waiting is never resumed.
struct MdnsClient::Pending
{
    quint16 type = 0;
    QString name;
    std::function<void(const MdnsRecord &)> onRecord;
    bool endOnFirst = false;
    std::optional<MdnsRecord> first;
    std::coroutine_handle<> handle;
    ScheduledCallHandle timer;
    bool ended = false;

    // DNS names compare without regard to case. Both sides are in the escaped text form, so a dot
    // inside a label must be written as dnsName writes it.
    bool matches(const MdnsRecord &record) const
    {
        return record.type == type && record.name.compare(name, Qt::CaseInsensitive) == 0;
    }
    // Resuming runs the coroutine on the spot, so the flag is set and the handle taken out first:
    // a nested or later call then does nothing. With no handle yet, only the flag is set and
    // await_ready sees it.
    void end()
    {
        if (ended)
            return;
        ended = true;
        if (timer)
            timer->cancel();
        if (auto awaiting = std::exchange(handle, {}))
            awaiting.resume();
    }
};

class MdnsClient::Wait
{
public:
    Wait(std::shared_ptr<Pending> pending, Clock &clock, milliseconds timeout)
        : _pending(std::move(pending)), _clock(clock), _timeout(timeout)
    {
    }
    // QCoro 0.8 copies awaiters before suspending: only the one that suspended owns the handle.
    Wait(const Wait &other) : _pending(other._pending), _clock(other._clock), _timeout(other._timeout) {}
    ~Wait()
    {
        // Destroyed while suspended (its coroutine was destroyed): nothing may resume it.
        if (_suspended && !_pending->ended) {
            // The lookup's removeAll will not run, so the entry can still be in the client's list.
            // The flag makes deliver pass over it and end() return early.
            _pending->handle = {};
            _pending->ended = true;
            if (_pending->timer)
                _pending->timer->cancel();
        }
    }
    // True when the lookup ended before it could suspend, for instance when onRecord called stop()
    // during the replay of heard records. Suspending then would leave nothing to resume it.
    bool await_ready() const noexcept { return _pending->ended; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        _suspended = true;
        _pending->handle = handle;
        // The Pending holds the timer's handle, so the timer holds the Pending only weakly and the
        // two do not keep each other alive.
        std::weak_ptr<Pending> weak = _pending;
        _pending->timer = _clock.schedule(_timeout, [weak] {
            if (auto pending = weak.lock())
                pending->end();
        });
    }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<Pending> _pending;
    Clock &_clock;
    milliseconds _timeout;
    bool _suspended = false;
};

MdnsClient::MdnsClient(MulticastSocketFactory socketFactory, Clock &clock, MdnsEndpoint endpoint)
    : _socketFactory(std::move(socketFactory)), _clock(clock), _endpoint(std::move(endpoint))
{
}

MdnsClient::~MdnsClient()
{
    // Resumed lookups still touch _pending, so they have to run before the members are destroyed.
    stop();
}

void MdnsClient::start(const InterfaceSelector &interfaces)
{
    const QList<QNetworkInterface> selected = interfaces();
    // With a unicast group there is nothing to join, so an empty interface list is accepted.
    const bool multicast = _endpoint.group.isMulticast();
    if (multicast && selected.isEmpty())
        throw StateError(UserWords(u"This computer has no network to search for printers on."));
    _socket = _socketFactory(_endpoint.bindHost, _endpoint.bindPort, true, false, 255);
    if (!_socket || _socket->state() != QAbstractSocket::BoundState)
        throw StateError(UserWords(u"This computer's network could not be searched for printers."),
                         QStringLiteral("Could not open the multicast DNS socket: %1")
                             .arg(_socket ? _socket->errorString() : QStringLiteral("no socket")));
    if (multicast) {
        // One successful join is enough: if one of three interfaces refuses, joined is 2 and the
        // start goes on.
        int joined = 0;
        for (const QNetworkInterface &interface : selected)
            joined += _socket->joinMulticastGroup(_endpoint.group, interface) ? 1 : 0;
        if (joined == 0)
            throw StateError(UserWords(u"This computer's network could not be searched for printers."),
                             QStringLiteral("Could not join the multicast DNS group: %1").arg(_socket->errorString()));
    }
    connect(_socket.get(), &QUdpSocket::readyRead, this, &MdnsClient::readDatagrams);
}

void MdnsClient::stop()
{
    if (_stopped)
        return;
    // Nothing resets this flag, so later lookups keep returning at once.
    _stopped = true;
    // The socket is closed but not deleted, because stop() can be called from a callback that runs
    // inside the socket's own readyRead signal.
    if (_socket) {
        _socket->disconnect(this);
        _socket->close();
    }
    // Emptied before anyone is resumed: each lookup removes itself from _pending as it finishes,
    // which would otherwise change the list during the loop.
    const QList<std::shared_ptr<Pending>> waiting = std::exchange(_pending, {});
    for (const std::shared_ptr<Pending> &pending : waiting)
        pending->end();
}

void MdnsClient::ask(quint16 type, const QString &name)
{
    if (_socket)
        _socket->writeDatagram(encodeMdnsQuery({MdnsQuestion{name, type, false}}), _endpoint.group, _endpoint.port);
}

QCoro::Task<> MdnsClient::lookup(quint16 type, QString name, milliseconds timeout, std::function<void(const MdnsRecord &)> onRecord)
{
    if (_stopped || !_socket)
        co_return;
    auto pending = std::make_shared<Pending>();
    pending->type = type;
    pending->name = name;
    pending->onRecord = std::move(onRecord);
    // Registered before the replay and the question, so that no record arriving from here on is
    // missed. The same record can reach onRecord twice, once from _heard and again when the
    // printer answers, so the callback must cope with repeats.
    _pending.append(pending);
    // Iterates over a copy because a callback may lead to changes in _heard. The check of ended
    // halts the replay once a callback has stopped the client.
    for (const MdnsRecord &record : QList<MdnsRecord>(_heard))
        if (pending->matches(record) && !pending->ended)
            pending->onRecord(record);
    ask(type, name);
    co_await Wait(pending, _clock, timeout);
    _pending.removeAll(pending);
}

QCoro::Task<std::optional<MdnsRecord>> MdnsClient::lookupFirst(quint16 type, QString name, milliseconds timeout)
{
    if (_stopped || !_socket)
        co_return std::nullopt;
    auto pending = std::make_shared<Pending>();
    pending->type = type;
    pending->name = name;
    pending->endOnFirst = true;
    // A record already heard answers without a question or a wait. The lookup is not in _pending
    // yet, so returning here leaves nothing to remove.
    for (const MdnsRecord &record : _heard) {
        if (pending->matches(record))
            co_return record;
    }
    _pending.append(pending);
    ask(type, name);
    co_await Wait(pending, _clock, timeout);
    _pending.removeAll(pending);
    std::optional<MdnsRecord> first = pending->first;
    co_return first;
}

void MdnsClient::readDatagrams()
{
    // Drains the socket completely, since readyRead is not emitted again while an earlier datagram
    // is left unread.
    while (_socket && _socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _socket->receiveDatagram(9000);
        const std::optional<MdnsMessage> message = decodeMdnsMessage(datagram.data());
        // Drops undecodable packets and the questions that other hosts, or this client itself,
        // send to the group.
        if (!message || !message->isResponse())
            continue;
        for (const MdnsRecord &record : message->records) {
            // Bounded: a busy or hostile network must not grow it without end.
            if (!_heard.contains(record)) {
                if (_heard.size() >= maxHeardRecords)
                    _heard.removeFirst();
                _heard.append(record);
            }
            deliver(record);
            // The delivery may have led to stop(), so the remaining records and datagrams are left
            // alone.
            if (_stopped)
                return;
        }
    }
}

void MdnsClient::deliver(const MdnsRecord &record)
{
    // Iterates over a copy because end() resumes a lookup that removes itself from _pending. An
    // entry later in the copy may also have ended meanwhile, hence the check.
    for (const std::shared_ptr<Pending> &pending : QList<std::shared_ptr<Pending>>(_pending)) {
        if (pending->ended || !pending->matches(record))
            continue;
        if (pending->endOnFirst) {
            // Stored before end(), which runs the rest of lookupFirst immediately and reads it
            // there. A second matching record in the same datagram no longer finds the lookup.
            pending->first = record;
            pending->end();
        } else if (pending->onRecord) {
            pending->onRecord(record);
        }
    }
}

} // namespace pq
