#include "services/google/drive_service.h"

#include <exception>

namespace pq {

QCoro::Task<QList<DriveFileSummary>> DriveService::listFilesRecursive(QString folderId)
{
    QList<DriveFileSummary> all = co_await listFiles(folderId);
    const QList<DriveFileSummary> folders = co_await listFolders(folderId);

    // The subfolder listings run at the same time; the result keeps the folders' order. Every
    // listing is awaited before a failure is passed on, so none outlives this call.
    std::vector<QCoro::Task<QList<DriveFileSummary>>> listings;
    listings.reserve(folders.size());
    for (const DriveFileSummary &folder : folders) {
        QString subfolderId = folder.id;
        listings.push_back(listFiles(std::move(subfolderId)));
    }
    std::exception_ptr firstError;
    for (auto &listing : listings) {
        try {
            all.append(co_await std::move(listing));
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
    co_return all;
}

} // namespace pq
