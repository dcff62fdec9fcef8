#pragma once
// Answers one operation (a save, a re-edit) has already read, so it does not ask for them again:
// the spreadsheets' tab properties and the files' app properties. They are kept only while an
// operation holds a scope, each for at most maxAge; every write this app sends to a spreadsheet
// or file drops what was kept of it, before the write and again once it is answered; a write of
// cell values keeps the tab properties, as it adds, moves or renames no tab. Nothing else is
// kept: the reads the safety checks rely on (rows, row ids) always go to the server.
#include "base/clock.h"

#include <QFuture>
#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace pq {

class ReadSnapshot : public std::enable_shared_from_this<ReadSnapshot>
{
public:
    static constexpr milliseconds maxAge{10000};

    explicit ReadSnapshot(Clock &clock) : _clock(clock) {}

    // Keeps answers until the handle (and every other open one) is released.
    [[nodiscard]] std::shared_ptr<void> open();
    bool isOpen() const { return _scopes > 0; }

    // The answer kept for the key (or the same read still running), else fetch()'s, kept while
    // a scope is open. A failed read is not kept.
    QCoro::Task<nlohmann::json> read(QString key, std::function<QCoro::Task<nlohmann::json>()> fetch);
    // What was kept for the key, and under it ("key#…"), is not used again. A key ending in '#'
    // names only what is under it.
    void forget(const QString &key);
    // How often the key was forgotten so far.
    quint64 generation(const QString &key) const { return _generations.value(key); }
    // Keeps an answer the caller already holds (a write's reply showing the new state) while a
    // scope is open, unless the key was forgotten again since `generation`: then another write
    // may have come after the state the answer shows.
    void keep(const QString &key, nlohmann::json answer, quint64 generation);

private:
    struct Entry
    {
        QFuture<nlohmann::json> answer;
        milliseconds startedAt{0};
        quint64 id = 0;
    };

    void close();

    Clock &_clock;
    int _scopes = 0;
    quint64 _nextId = 0;
    QHash<QString, Entry> _entries;
    QHash<QString, quint64> _generations;
};

} // namespace pq
