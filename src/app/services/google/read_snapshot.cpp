/*
 * Shares answers between reads of the same key while at least one scope is open; with none open, a
 * read goes straight to fetch. Entries hold futures, so a second reader joins a read still
 * running. Generations outlive the scopes, which lets keep() refuse an answer obtained before a
 * later forget().
 */
#include "services/google/read_snapshot.h"

#include "base/shared_task.h"

#include <QCoro/QCoroFuture>

namespace pq {

std::shared_ptr<void> ReadSnapshot::open()
{
    ++_scopes;
    std::weak_ptr<ReadSnapshot> weak = weak_from_this();
    // The deleter runs even for a null pointer, once the last copy of the handle is gone. Holding
    // the snapshot weakly lets a handle outlive it.
    return std::shared_ptr<void>(nullptr, [weak](void *) {
        if (auto self = weak.lock())
            self->close();
    });
}

void ReadSnapshot::close()
{
    if (--_scopes <= 0) {
        _scopes = 0;
        _entries.clear();
    }
}

void ReadSnapshot::forget(const QString &key)
{
    // The key's own entry and those kept under it ("key#…").
    const QString under = key.endsWith(u'#') ? key : key + u'#';
    ++_generations[key];
    _entries.removeIf([&](const auto &entry) { return entry.key() == key || entry.key().startsWith(under); });
}

void ReadSnapshot::keep(const QString &key, nlohmann::json answer, quint64 generation)
{
    if (_scopes <= 0 || this->generation(key) != generation)
        return;
    _entries.insert(key, Entry{QtFuture::makeReadyFuture(std::move(answer)), _clock.monotonic(), ++_nextId});
}

QCoro::Task<nlohmann::json> ReadSnapshot::read(QString key, std::function<QCoro::Task<nlohmann::json>()> fetch)
{
    if (_scopes <= 0)
        co_return co_await fetch();
    const milliseconds now = _clock.monotonic();
    auto it = _entries.find(key);
    if (it == _entries.end() || now - it->startedAt > maxAge)
        it = _entries.insert(key, Entry{shareTask(fetch()), now, ++_nextId});
    // A read that failed is dropped, unless the key was read afresh meanwhile.
    std::weak_ptr<ReadSnapshot> weak = weak_from_this();
    // Copied out before waiting, because other calls may change the hash meanwhile and invalidate
    // the iterator.
    const QFuture<nlohmann::json> answer = it->answer;
    const quint64 id = it->id;
    std::exception_ptr failure;
    try {
        QFuture<nlohmann::json> waiting = answer;
        nlohmann::json value = co_await waiting;
        co_return value;
    } catch (...) {
        failure = std::current_exception();
    }
    if (auto self = weak.lock()) {
        auto kept = self->_entries.find(key);
        // The id tells this failed read's entry from a newer one under the same key.
        if (kept != self->_entries.end() && kept->id == id)
            self->_entries.erase(kept);
    }
    std::rethrow_exception(failure);
}

} // namespace pq
