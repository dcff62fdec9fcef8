/*
 * Stores the queues of unsent trips by loading the whole JSON file, changing it in memory and
 * writing it back. Reading does not throw for a bad file but marks the content corrupt, and each
 * operation reacts in its own way: listing reports the mark, removing stops, and adding goes on to
 * the write, which first renames the bad file. Failed writes surface as StateError.
 */
#include "services/logbook/logbook_pending_trips_store.h"

#include "base/bounded_json.h"
#include "base/exceptions.h"
#include "base/private_file.h"
#include "base/utf8.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pq {

// One reading of the file. The defaults, no queues and not corrupt, also stand for a file that
// does not exist yet, so the first trip needs no special case.
struct FileLogbookPendingTripsStore::Content
{
    // Stays a JSON object: a parsed value replaces it only after the object check, and the lookups
    // by spreadsheet id rely on that.
    nlohmann::json queues = nlohmann::json::object();
    // The file held something that is not a queue: it is set aside before the next write, so
    // whatever trips it held are never overwritten.
    bool corrupt = false;
};

FileLogbookPendingTripsStore::FileLogbookPendingTripsStore(DirectoryLocator documentsDirectory, DiagnosticLog &log)
    : _documentsDirectory(std::move(documentsDirectory)), _log(log)
{
}

std::optional<QString> FileLogbookPendingTripsStore::filePath() const
{
    const std::optional<QString> dir = _documentsDirectory ? _documentsDirectory() : std::nullopt;
    // An empty path counts as no folder, since QDir would take it as the current directory.
    if (!dir || dir->isEmpty())
        return std::nullopt;
    return QDir(*dir).filePath(fileName);
}

FileLogbookPendingTripsStore::Content FileLogbookPendingTripsStore::readFile() const
{
    Content content;
    const std::optional<QString> path = filePath();
    if (!path || !QFile::exists(*path))
        return content;
    QFile file(*path);
    // A file that exists but cannot be opened is marked corrupt rather than treated as missing, so
    // a later add moves it aside instead of writing over it.
    if (!file.open(QIODevice::ReadOnly)) {
        content.corrupt = true;
        return content;
    }
    const QByteArray bytes = file.readAll();
    nlohmann::json parsed = parseBoundedJson(bytes);
    // Valid JSON of another shape is refused too: a file holding [] parses, but has no keys to
    // find a queue by.
    if (parsed.is_discarded() || !parsed.is_object()) {
        content.corrupt = true;
        return content;
    }
    content.queues = std::move(parsed);
    return content;
}

void FileLogbookPendingTripsStore::writeFile(const Content &content)
{
    const std::optional<QString> path = filePath();
    if (!path)
        throw StateError(UserWords(u"Couldn't save the trip on this device: no folder for app data."));
    if (content.corrupt && QFile::exists(*path)) {
        // The milliseconds give each set-aside file its own name. QFile::rename does not overwrite
        // an existing file, so a clash ends in the error below, before anything is written.
        const QString aside = *path + QStringLiteral(".unreadable-")
            + QString::number(QDateTime::currentMSecsSinceEpoch());
        if (!QFile::rename(*path, aside))
            throw StateError(UserWords(u"Couldn't save the trip on this device: the queue file can't be read "
                                            "or replaced."));
        _log.log(QStringLiteral("Vehicle Logbook: the queue of unsent trips could not be read; kept it as %1")
                     .arg(QDir::toNativeSeparators(aside)));
    }
    if (!makePrivateFolder(QFileInfo(*path).absolutePath()))
        throw StateError(UserWords(u"Couldn't save the trip on this device: its folder can't be created."));
    QString error;
    const std::string text = content.queues.dump();
    if (!writePrivateFile(*path, QByteArray::fromStdString(text), &error))
        throw StateError(UserWords(u"Couldn't save the trip on this device."), error);
}

PendingTrips FileLogbookPendingTripsStore::readAll(const QString &spreadsheetId)
{
    PendingTrips result;
    const Content content = readFile();
    result.fileUnreadable = content.corrupt;
    const auto it = content.queues.find(utf8(spreadsheetId));
    if (it == content.queues.end() || !it->is_array())
        return result;
    // Good entries keep their order around a bad one: of three entries with a broken second, trips
    // gets the first and third and unreadable becomes 1.
    for (const nlohmann::json &entry : *it) {
        try {
            result.trips << LogbookTrip::fromJson(entry);
        } catch (const std::exception &error) {
            // One bad entry must not hide or block the trips queued after it.
            ++result.unreadable;
            _log.log(QStringLiteral("Vehicle Logbook: skipped a queued trip that can't be read — ")
                     + errorMessage(error));
        }
    }
    return result;
}

void FileLogbookPendingTripsStore::add(const QString &spreadsheetId, const LogbookTrip &trip)
{
    Content content = readFile();
    // Indexing with an unknown id inserts a null, which the next step turns into an empty array.
    // The reference points into content, so the appended trip is part of what gets written.
    nlohmann::json &queue = content.queues[utf8(spreadsheetId)];
    if (queue.is_null())
        queue = nlohmann::json::array();
    // Thrown before the write, so the damaged queue stays in the file as it was.
    if (!queue.is_array())
        throw StateError(UserWords(u"Couldn't save the trip on this device: its queue is damaged."));
    queue.push_back(nlohmann::json(trip.toJson()));
    writeFile(content);
}

void FileLogbookPendingTripsStore::remove(const QString &spreadsheetId, const QString &tripId)
{
    Content content = readFile();
    if (content.corrupt)
        return; // nothing readable to remove; the file stays for the next add to set aside
    const auto it = content.queues.find(utf8(spreadsheetId));
    if (it == content.queues.end())
        return;
    if (!it->is_array())
        throw StateError(UserWords(u"Couldn't update the trips queued on this device: the queue is damaged."));
    nlohmann::json kept = nlohmann::json::array();
    for (const nlohmann::json &entry : *it) {
        const auto id = entry.is_object() ? entry.find("id") : entry.end();
        // An entry that is not an object, or has no text id, cannot match and is kept, so removing
        // one trip does not discard entries that can't be read.
        if (entry.is_object() && id != entry.end() && id->is_string() && QString::fromStdString(id->get<std::string>()) == tripId)
            continue;
        kept.push_back(entry);
    }
    // Equal sizes mean no entry matched, and the file is not rewritten. With three entries of
    // which two carry the id, one is kept and the write goes ahead; if none is kept, an empty
    // array remains under the spreadsheet's key.
    if (kept.size() == it->size())
        return;
    *it = std::move(kept);
    writeFile(content);
}

std::shared_ptr<LogbookPendingTripsStore> buildPlatformLogbookPendingTripsStore(DiagnosticLog &log)
{
    // The folder is passed as a function, so it is looked up at each use of the file and not once
    // at construction.
    return std::make_shared<FileLogbookPendingTripsStore>([] { return applicationDocumentsDirectory(); }, log);
}

} // namespace pq
