/*
 * Keeps the snapshots in one JSON file, one member per spreadsheet id. Both read and write first
 * go through locate, which settles the path at the first call and remembers it, and then parse the
 * whole file anew. A write replaces one member of the parsed object and hands the complete text
 * on, so the other members travel through with it. Both coroutines catch whatever their bodies
 * throw and end with an empty result or no write.
 */
#include "services/reference_lists/reference_lists_cache.h"

#include "base/private_file.h"
#include "services/diagnostics/diagnostic_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pq {

using nlohmann::ordered_json;

namespace {

ordered_json textArray(const QStringList &texts)
{
    // An explicit array makes an empty list come out as [] rather than null, which textsOf would
    // reject.
    ordered_json array = ordered_json::array();
    for (const auto &text : texts)
        array.push_back(text.toStdString());
    return array;
}

// One element that is not a string rejects the whole list: ["kg", 5] gives nothing, while [] gives
// an empty list.
std::optional<QStringList> textsOf(const ordered_json &object, const char *member)
{
    const auto it = object.find(member);
    if (it == object.end() || !it->is_array())
        return std::nullopt;
    QStringList texts;
    for (const auto &element : *it) {
        if (!element.is_string())
            return std::nullopt;
        texts << QString::fromStdString(element.get<std::string>());
    }
    return texts;
}

// The file's JSON object; nothing when it is blank, unreadable or not an object.
std::optional<ordered_json> readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // locate creates the file empty, so a blank file is the normal state before the first write.
    if (bytes.trimmed().isEmpty())
        return std::nullopt;
    // The final false turns parse exceptions off; malformed text comes back as a discarded value,
    // tested next.
    ordered_json decoded = ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (decoded.is_discarded() || !decoded.is_object())
        return std::nullopt;
    return decoded;
}

} // namespace

ordered_json ReferenceListsSnapshot::toJson() const
{
    ordered_json object = ordered_json::object();
    object["merchants"] = textArray(merchants);
    object["categories"] = textArray(categories);
    object["units"] = textArray(units);
    return object;
}

std::optional<ReferenceListsSnapshot> ReferenceListsSnapshot::tryFromJson(const ordered_json &value)
{
    if (!value.is_object())
        return std::nullopt;
    auto merchants = textsOf(value, "merchants");
    auto categories = textsOf(value, "categories");
    auto units = textsOf(value, "units");
    if (!merchants || !categories || !units)
        return std::nullopt;
    return ReferenceListsSnapshot{std::move(*merchants), std::move(*categories), std::move(*units)};
}

const QString FileReferenceListsCache::fileName = QStringLiteral("reference_lists_cache.json");

FileReferenceListsCache::FileReferenceListsCache(DirectoryLocator documentsDirectory)
    : _documentsDirectory(std::move(documentsDirectory))
{
}

std::optional<QString> FileReferenceListsCache::locate()
{
    // The outer optional tells whether the locator was asked, the inner one whether it gave a
    // directory. A negative answer is remembered too, so the locator is not asked again.
    if (!_file) {
        std::optional<QString> path;
        try {
            if (const auto directory = _documentsDirectory ? _documentsDirectory() : std::nullopt)
                path = *directory + u'/' + fileName;
        } catch (...) {
        }
        // WriteOnly truncates, so only a missing path may reach this open; an existing file would
        // lose its snapshots.
        if (path && !QFileInfo::exists(*path)) {
            QDir().mkpath(QFileInfo(*path).absolutePath());
            QFile created(*path);
            if (openPrivateFile(created, QIODevice::WriteOnly))
                created.close();
        }
        _file = path;
    }
    return *_file;
}

QCoro::Task<std::optional<ReferenceListsSnapshot>> FileReferenceListsCache::read(QString spreadsheetId)
{
    try {
        const auto path = locate();
        if (!path)
            co_return std::nullopt;
        const auto object = readObject(*path);
        if (!object)
            co_return std::nullopt;
        const auto member = object->find(spreadsheetId.toStdString());
        if (member == object->end())
            co_return std::nullopt;
        co_return ReferenceListsSnapshot::tryFromJson(*member);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> FileReferenceListsCache::write(QString spreadsheetId, ReferenceListsSnapshot snapshot)
{
    try {
        const auto path = locate();
        if (!path)
            co_return;
        // A file without a usable object starts over from an empty one. There is no co_await
        // between this read and the write below, so two writes on the same thread cannot
        // interleave and drop each other's member.
        ordered_json object = readObject(*path).value_or(ordered_json::object());
        object[spreadsheetId.toStdString()] = snapshot.toJson();
        const std::string text = object.dump();
        // Written whole to a temporary file and renamed over the old one, so a crash or a full
        // disk never leaves half a file behind.
        writePrivateFile(*path, QByteArray(text.data(), qsizetype(text.size())));
    } catch (...) {
    }
    co_return;
}

std::unique_ptr<ReferenceListsCache> buildPlatformReferenceListsCache()
{
    // Building the cache touches no disk: the lambda is stored and runs at the first read or
    // write.
    return std::make_unique<FileReferenceListsCache>([] { return applicationDocumentsDirectory(); });
}

ReferenceListsCache &referenceListsCache()
{
    static const std::unique_ptr<ReferenceListsCache> cache = buildPlatformReferenceListsCache();
    return *cache;
}

} // namespace pq
