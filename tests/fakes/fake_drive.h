#pragma once
// The fake Drive v3: a tree of files and folders with several parents per file, trash, app
// properties, permissions, content and modified times, served on /drive/v3/files and
// /upload/drive/v3/files with the query language, paging and field masks of the real API.
// Tests seed and inspect the tree directly through the public helpers.
#include "fake_cloud.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>

namespace pq::fake {

struct DrivePermission
{
    QString id;
    QString type; // "user", "group", "domain", "anyone"
    QString role; // "owner", "writer", "commenter", "reader", ...
};

struct DriveFile
{
    QString id;
    QString name;
    QString mimeType;
    QStringList parents; // stored ids (the root by its id, never the "root" alias)
    bool trashed = false; // trashed itself (a file in a trashed folder also counts as trashed)
    bool starred = false;
    std::map<QString, QString> appProperties;
    std::map<QString, QString> properties;
    QByteArray content;
    QDateTime createdTime;
    std::optional<QDateTime> modifiedTime; // absent only when a test removes it
    QList<DrivePermission> permissions;
};

class FakeDrive : public FakeService
{
public:
    static constexpr const char *folderMimeType = "application/vnd.google-apps.folder";
    static constexpr const char *spreadsheetMimeType = "application/vnd.google-apps.spreadsheet";
    static constexpr const char *xlsxMimeType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    static constexpr int maxPageSize = 1000;
    static constexpr int defaultPageSize = 100;

    FakeDrive();

    std::optional<FakeResponse> handle(const FakeRequest &request) override;

    // Decides whether a request may proceed (an answer ends it, typically 401); by default any
    // bearer token is accepted.
    using Authoriser = std::function<std::optional<FakeResponse>(const FakeRequest &)>;
    void setAuthoriser(Authoriser authoriser) { _authoriser = std::move(authoriser); }

    // Produces the exported bytes of a Google-native file in a format; nothing when that
    // conversion is not offered. The fake Sheets installs one for spreadsheets.
    using Exporter = std::function<std::optional<QByteArray>(const DriveFile &file, const QString &mimeType)>;
    void setExporter(Exporter exporter) { _exporter = std::move(exporter); }

    // The clock of modified and created times: each stamp takes the current time, then moves
    // it one second on, so changes keep a strict order unless a test sets the time.
    QDateTime now() const { return _now; }
    void setNow(QDateTime now) { _now = now.toUTC(); }
    QDateTime stamp();

    // Listing faults the API is allowed to show. emptyPages: empty pages (each with a next-page
    // token) answered before every page that holds files, and before the end; filesPerPage:
    // at most that many files on a page (0: as many as asked for). Both 0: normal paging.
    void setPartialPages(int emptyPages, int filesPerPage)
    {
        _emptyPages = emptyPages;
        _filesPerPage = filesPerPage;
    }
    // A broken server: every page answers the first page token it issued, so a client that
    // follows tokens never reaches the end.
    void setRepeatingPageToken(bool repeat) { _repeatPageToken = repeat; }

    // Seeding. A parent "root" (or an empty parent list) means the top of My Drive.
    QString rootId() const { return _rootId; }
    QString resolveId(const QString &id) const { return id == QLatin1String("root") ? _rootId : id; }
    QString addFolder(const QString &name, const QString &parent = QStringLiteral("root"));
    QString addFile(const QString &name, const QString &parent, const QString &mimeType, const QByteArray &content = {},
                    std::map<QString, QString> appProperties = {});
    // Adds a prepared file (empty id: a new one is made; empty modifiedTime: stamped now).
    QString addFile(DriveFile file);
    void setModifiedTime(const QString &id, std::optional<QDateTime> time);
    void setAppProperty(const QString &id, const QString &key, std::optional<QString> value);
    void setTrashed(const QString &id, bool trashed);
    void setName(const QString &id, const QString &name);
    // Deletes for good (a folder with what lies only inside it), as files.delete does.
    void removeFile(const QString &id) { deleteFile(id); }
    QString addPermission(const QString &fileId, const QString &type, const QString &role);
    // Marks content as changed (the fake Sheets calls it on every edit of a spreadsheet).
    void touch(const QString &id);

    // Inspection. Pointers stay valid only until the next file is added or deleted.
    const DriveFile *file(const QString &id) const;
    bool exists(const QString &id) const { return file(id) != nullptr; }
    // Trashed itself or lying only in trashed folders.
    bool isTrashed(const QString &id) const;
    // Files and folders directly in the folder, in creation order.
    QStringList childIds(const QString &folderId, bool includeTrashed = false) const;
    // Ids of every file (not the root) in creation order.
    QStringList allIds() const { return _order; }
    QStringList idsNamed(const QString &name) const;

    static QString rfc3339(const QDateTime &time);

private:
    FakeResponse listFiles(const FakeRequest &request);
    FakeResponse createFile(const FakeRequest &request, bool upload);
    FakeResponse getFile(const FakeRequest &request, const QString &id);
    FakeResponse updateFile(const FakeRequest &request, const QString &id, bool upload);
    FakeResponse deleteFile(const QString &id);
    FakeResponse exportFile(const FakeRequest &request, const QString &id);
    FakeResponse permissions(const FakeRequest &request, const QString &id, const QStringList &rest);

    DriveFile *mutableFile(const QString &id);
    nlohmann::ordered_json fileJson(const DriveFile &file) const;
    QString newId();
    static FakeResponse notFound(const QString &id);

    Authoriser _authoriser;
    Exporter _exporter;
    QString _rootId;
    QHash<QString, DriveFile> _files; // the root included
    QStringList _order;               // creation order, root excluded
    QDateTime _now;
    int _nextId = 1;
    int _emptyPages = 0;
    int _filesPerPage = 0;
    bool _repeatPageToken = false;
    int _nextPermission = 1;
};

} // namespace pq::fake
