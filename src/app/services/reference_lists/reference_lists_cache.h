#pragma once
// The last merchants, categories and units loaded from each Reference Lists spreadsheet, kept
// in reference_lists_cache.json in the application documents directory so the receipt entry
// form has them as soon as it opens. The file holds one JSON object keyed by spreadsheet id,
// so the snapshots of several workspaces live side by side.
//
// The cache never fails its callers: a missing, unreadable or corrupt file reads as no
// snapshot, and a write that cannot happen is dropped.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace pq {

struct ReferenceListsSnapshot
{
    QStringList merchants;
    QStringList categories;
    QStringList units;

    bool operator==(const ReferenceListsSnapshot &) const = default;

    // {"merchants": [...], "categories": [...], "units": [...]}
    nlohmann::ordered_json toJson() const;
    // Nothing unless the value is an object whose three members are all arrays of texts.
    static std::optional<ReferenceListsSnapshot> tryFromJson(const nlohmann::ordered_json &value);
};

class ReferenceListsCache
{
public:
    virtual ~ReferenceListsCache() = default;
    virtual QCoro::Task<std::optional<ReferenceListsSnapshot>> read(QString spreadsheetId) = 0;
    // Stores or replaces that spreadsheet's snapshot, keeping the others.
    virtual QCoro::Task<> write(QString spreadsheetId, ReferenceListsSnapshot snapshot) = 0;
};

class FileReferenceListsCache final : public ReferenceListsCache
{
public:
    static const QString fileName; // "reference_lists_cache.json"
    using DirectoryLocator = std::function<std::optional<QString>()>;

    // The directory is asked for once, on first use.
    explicit FileReferenceListsCache(DirectoryLocator documentsDirectory);

    QCoro::Task<std::optional<ReferenceListsSnapshot>> read(QString spreadsheetId) override;
    QCoro::Task<> write(QString spreadsheetId, ReferenceListsSnapshot snapshot) override;

private:
    // The file's path, creating it empty (with its folders) when missing; nothing when the
    // documents directory is unknown.
    std::optional<QString> locate();

    DirectoryLocator _documentsDirectory;
    std::optional<std::optional<QString>> _file;
};

std::unique_ptr<ReferenceListsCache> buildPlatformReferenceListsCache();
// The one cache of the process, over the application documents directory.
ReferenceListsCache &referenceListsCache();

} // namespace pq
