#include "app/services/google_fixture.h"

#include "base/error_info.h"
#include "base/exceptions.h"

#include <QUuid>

#include <functional>
#include <limits>

namespace pq {

using namespace std::chrono_literals;
using fake::Fault;
using fake::FakeDrive;
using fake::FakeRequest;

namespace {

struct DriveFixture : test::GoogleFixture
{
    GoogleDriveService *service = nullptr;
    void SetUp() override
    {
        GoogleFixture::SetUp();
        service = driveService.get();
    }

    QString addPdf(const QString &name, const QString &parent, const QByteArray &content = "%PDF-1.4")
    {
        return drive->addFile(name, parent, QStringLiteral("application/pdf"), content);
    }
};

QStringList names(const QList<DriveFileSummary> &files)
{
    QStringList result;
    for (const auto &f : files)
        result.append(f.name);
    return result;
}

} // namespace

// ---- Listing ----

TEST_F(DriveFixture, ListingAndCountingPageByThousandAndSeeEveryFile)
{
    const QString folder = drive->addFolder(QStringLiteral("Inbox"));
    drive->addFolder(QStringLiteral("Not a file"), folder);
    for (int i = 0; i < 2500; ++i)
        addPdf(QStringLiteral("r%1.pdf").arg(i, 4, 10, QLatin1Char('0')), folder);
    addPdf(QStringLiteral("elsewhere.pdf"), QStringLiteral("root"));

    QString folderId = folder;
    EXPECT_EQ(test::waitFor(service->countFilesInFolder(folderId)), 2500);
    QList<FakeRequest> lists = listRequests();
    ASSERT_EQ(lists.size(), 3);
    EXPECT_EQ(lists[0].queryValue("q"), QStringLiteral("'%1' in parents and trashed = false and mimeType != "
                                                       "'application/vnd.google-apps.folder'").arg(folder));
    EXPECT_EQ(lists[0].queryValue("fields"), "nextPageToken, files(id)");
    EXPECT_EQ(lists[0].queryValue("pageSize"), "1000");
    EXPECT_EQ(lists[0].queryValue("spaces"), "drive");
    EXPECT_FALSE(lists[0].query.hasQueryItem("pageToken"));
    EXPECT_TRUE(lists[1].query.hasQueryItem("pageToken"));
    EXPECT_FALSE(lists[0].query.hasQueryItem("orderBy"));

    server().clearJournal();
    folderId = folder;
    const QList<DriveFileSummary> files = test::waitFor(service->listFiles(folderId));
    EXPECT_EQ(files.size(), 2500);
    lists = listRequests();
    ASSERT_EQ(lists.size(), 3);
    EXPECT_EQ(lists[0].queryValue("fields"), "nextPageToken, files(id,name,mimeType,modifiedTime)");
    QSet<QString> ids;
    for (const auto &f : files)
        ids.insert(f.id);
    EXPECT_EQ(ids.size(), 2500);
}

TEST_F(DriveFixture, EmptyFolderNeedsOneRequest)
{
    QString folder = drive->addFolder(QStringLiteral("Empty"));
    QString again = folder;
    EXPECT_EQ(test::waitFor(service->countFilesInFolder(folder)), 0);
    EXPECT_TRUE(test::waitFor(service->listFiles(again)).isEmpty());
    EXPECT_EQ(listRequests().size(), 2);
}

TEST_F(DriveFixture, ListFilesSortsByCharacterCodeAndByTimeWithMissingTimesAsEpoch)
{
    const QString folder = drive->addFolder(QStringLiteral("Inbox"));
    const QString b = addPdf(QStringLiteral("b.pdf"), folder);
    const QString upper = addPdf(QStringLiteral("C.pdf"), folder);
    const QString a = addPdf(QStringLiteral("a.pdf"), folder);
    const QString noTime1 = addPdf(QStringLiteral("x.pdf"), folder);
    const QString noTime2 = addPdf(QStringLiteral("y.pdf"), folder);
    drive->setModifiedTime(b, QDateTime(QDate(2024, 5, 2), QTime(9, 0), Qt::UTC));
    drive->setModifiedTime(upper, QDateTime(QDate(2024, 5, 3), QTime(9, 0), Qt::UTC));
    drive->setModifiedTime(a, QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC));
    drive->setModifiedTime(noTime1, std::nullopt);
    drive->setModifiedTime(noTime2, std::nullopt);

    QString id = folder;
    const auto newestFirst = test::waitFor(service->listFiles(id));
    const QStringList newestNames = names(newestFirst);
    EXPECT_EQ(newestNames.mid(0, 3), (QStringList{"C.pdf", "b.pdf", "a.pdf"}));
    EXPECT_EQ(QSet<QString>(newestNames.begin() + 3, newestNames.end()), (QSet<QString>{"x.pdf", "y.pdf"}));
    EXPECT_FALSE(newestFirst.last().modifiedTime.has_value());
    EXPECT_TRUE(newestFirst.first().isPdf());

    id = folder;
    const auto byName = test::waitFor(service->listFiles(id, DriveFileSort::name, false));
    EXPECT_EQ(names(byName), (QStringList{"C.pdf", "a.pdf", "b.pdf", "x.pdf", "y.pdf"}));
    id = folder;
    const auto byNameDescending = test::waitFor(service->listFiles(id, DriveFileSort::name, true));
    EXPECT_EQ(names(byNameDescending), (QStringList{"y.pdf", "x.pdf", "b.pdf", "a.pdf", "C.pdf"}));
}

TEST_F(DriveFixture, ListFoldersAndRecursiveListingKeepFolderOrder)
{
    const QString root = drive->addFolder(QStringLiteral("Processed Receipts"));
    const QString y2025 = drive->addFolder(QStringLiteral("FY2025-26"), root);
    const QString y2024 = drive->addFolder(QStringLiteral("FY2024-25"), root);
    addPdf(QStringLiteral("top.pdf"), root);
    addPdf(QStringLiteral("old.pdf"), y2024);
    addPdf(QStringLiteral("new.pdf"), y2025);
    drive->addFolder(QStringLiteral("Nested"), y2024); // only one level is read

    QString id = root;
    const auto folders = test::waitFor(service->listFolders(id));
    EXPECT_EQ(names(folders), (QStringList{"FY2024-25", "FY2025-26"}));
    EXPECT_EQ(folders[0].mimeType, DriveMimeTypes::folder);
    const FakeRequest folderList = listRequests().last();
    EXPECT_EQ(folderList.queryValue("pageSize"), "200");
    EXPECT_EQ(folderList.queryValue("orderBy"), "name");
    EXPECT_EQ(folderList.queryValue("fields"), "nextPageToken, files(id,name,mimeType,modifiedTime)");

    id = root;
    const auto all = test::waitFor(service->listFilesRecursive(id));
    EXPECT_EQ(names(all), (QStringList{"top.pdf", "old.pdf", "new.pdf"}));
}

// ---- Look-ups with names that need escaping ----

TEST_F(DriveFixture, NamesWithQuotesBackslashesAndPlusAreFoundExactly)
{
    const QString folder = drive->addFolder(QStringLiteral("Inbox"));
    const QString tricky = addPdf(QStringLiteral("O'Brien\\Hardware's.pdf"), folder);
    const QString plus = addPdf(QStringLiteral("a+b.pdf"), folder);
    addPdf(QStringLiteral("a b.pdf"), folder); // what a "+" decoded as a space would match
    addPdf(QStringLiteral("O'Brien\\\\Hardware's.pdf"), folder);

    const struct { QString name; std::optional<QString> id; } cases[] = {
        {QStringLiteral("O'Brien\\Hardware's.pdf"), tricky},
        {QStringLiteral("a+b.pdf"), plus},
        {QStringLiteral("' or name != '"), std::nullopt},
    };
    for (const auto &c : cases) {
        QString name = c.name;
        QString parent = folder;
        EXPECT_EQ(test::waitFor(service->findFileIdByName(std::move(name), std::move(parent))), c.id) << c.name.toStdString();
    }
    const FakeRequest plusLookup = listRequests()[1];
    EXPECT_TRUE(plusLookup.rawPath.contains("%2B") || plusLookup.query.toString(QUrl::FullyEncoded).contains("%2B"));
    EXPECT_EQ(plusLookup.queryValue("q"), QStringLiteral("'%1' in parents and trashed = false and name = 'a+b.pdf'").arg(folder));
    EXPECT_EQ(plusLookup.queryValue("pageSize"), "1");
    EXPECT_EQ(plusLookup.queryValue("fields"), "nextPageToken, files(id)");
}

TEST_F(DriveFixture, EnsureNamedFolderFindsOrCreatesOnce)
{
    const QString parent = drive->addFolder(QStringLiteral("Project"));
    QString name = QStringLiteral("Bob's \\ Receipts");
    QString parentId = parent;
    const QString created = test::waitFor(service->ensureNamedFolder(name, parentId));
    ASSERT_NE(drive->file(created), nullptr);
    EXPECT_EQ(drive->file(created)->mimeType, FakeDrive::folderMimeType);
    EXPECT_EQ(drive->file(created)->parents, QStringList{parent});
    const QString found = test::waitFor(service->ensureProcessedSubfolder(name, parentId));
    EXPECT_EQ(found, created);
    EXPECT_EQ(drive->idsNamed(name).size(), 1);
    EXPECT_EQ(server().requestsTo("/drive/v3/files", "POST").size(), 1);
    EXPECT_EQ(server().requestsTo("/drive/v3/files", "POST")[0].queryValue("fields"), "id");

    QString sameName = name;
    QString top = QStringLiteral("root");
    const QString second = test::waitFor(service->createFolder(sameName, top)); // never looks up
    EXPECT_NE(second, created);
    EXPECT_EQ(drive->file(second)->parents, QStringList{drive->rootId()});
}

// ---- Look-ups over empty and partial pages ----

// The API may answer empty or short pages (with a next-page token) before the end of the
// results: every look-up reads on until it has its match or the listing ends.
TEST_F(DriveFixture, LookUpsReadPastEmptyAndShortPages)
{
    const QString project = drive->addFolder(QStringLiteral("Plumquill"));
    const QString cashbook = drive->addFile(QStringLiteral("Plumquill"), project, FakeDrive::spreadsheetMimeType, {},
                                            {{QStringLiteral("pqrpRoot"), QStringLiteral("true")}});
    const QString lists = drive->addFile(QStringLiteral("Reference Lists"), project, FakeDrive::spreadsheetMimeType, {},
                                         {{QStringLiteral("pqrpReferenceLists"), QStringLiteral("true")}});
    const QString logbook = drive->addFile(QStringLiteral("Vehicle Logbook"), project, FakeDrive::spreadsheetMimeType, {},
                                           {{QStringLiteral("pqrpLogbook"), QStringLiteral("true")}});
    const QString exported = drive->addFile(QStringLiteral("Cashbook FY2024-25"), QStringLiteral("root"),
                                            FakeDrive::spreadsheetMimeType, {},
                                            {{QStringLiteral("pqrpCashbookExportFy"), QStringLiteral("FY2024-25")},
                                             {QStringLiteral("pqrpCashbookExportOf"), QStringLiteral("1Cashbook/FY2024-25")}});
    const QString receipts = drive->addFolder(QStringLiteral("Receipts"), project);
    const QString pdf = addPdf(QStringLiteral("r1.pdf"), receipts);

    const struct
    {
        const char *lookUp;
        std::function<std::optional<QString>()> find;
        QString expected;
    } cases[] = {
        {"findAppRootSpreadsheet", [&] { return test::waitFor(service->findAppRootSpreadsheet()).value_or(pq::DriveFile{}).id; }, cashbook},
        {"findTaggedAppRootSpreadsheetInFolder", [&] {
             QString folder = project;
             return test::waitFor(service->findTaggedAppRootSpreadsheetInFolder(folder)).value_or(pq::DriveFile{}).id;
         }, cashbook},
        {"findSpreadsheetInFolder", [&] {
             QString folder = project;
             return test::waitFor(service->findSpreadsheetInFolder(folder));
         }, cashbook},
        {"findSpreadsheetInFolder without one", [&] {
             QString folder = receipts;
             return test::waitFor(service->findSpreadsheetInFolder(folder));
         }, QString()},
        {"findReferenceListsSpreadsheet anywhere", [&] {
             std::optional<QString> anywhere;
             return test::waitFor(service->findReferenceListsSpreadsheet(anywhere));
         }, lists},
        {"findReferenceListsSpreadsheet in folder", [&] {
             std::optional<QString> folder = project;
             return test::waitFor(service->findReferenceListsSpreadsheet(folder));
         }, lists},
        {"findLogbookSpreadsheet", [&] {
             QString folder = project;
             return test::waitFor(service->findLogbookSpreadsheet(folder));
         }, logbook},
        {"findCashbookExport", [&] {
             QString label = QStringLiteral("FY2024-25");
             QString project = QStringLiteral("1Cashbook");
             return test::waitFor(service->findCashbookExport(label, project));
         }, exported},
        {"findFileIdByName", [&] {
             QString name = QStringLiteral("r1.pdf");
             QString folder = receipts;
             return test::waitFor(service->findFileIdByName(name, folder));
         }, pdf},
        {"findChildFolderId", [&] {
             QString name = QStringLiteral("Receipts");
             QString folder = project;
             return test::waitFor(service->findChildFolderId(name, folder));
         }, receipts},
        {"ensureNamedFolder", [&] {
             QString name = QStringLiteral("Receipts");
             QString folder = project;
             return std::optional<QString>(test::waitFor(service->ensureNamedFolder(name, folder)));
         }, receipts},
    };
    const struct { int emptyPages; int filesPerPage; } faults[] = {{1, 0}, {3, 1}, {0, 1}};
    for (const auto &fault : faults) {
        drive->setPartialPages(fault.emptyPages, fault.filesPerPage);
        for (const auto &c : cases) {
            const std::optional<QString> found = c.find();
            if (c.expected.isEmpty())
                EXPECT_EQ(found, std::nullopt) << c.lookUp << " after " << fault.emptyPages << " empty pages";
            else
                EXPECT_EQ(found, c.expected) << c.lookUp << " after " << fault.emptyPages << " empty pages";
        }
    }
    EXPECT_EQ(drive->idsNamed(QStringLiteral("Receipts")).size(), 1); // never a second folder
    for (const FakeRequest &r : listRequests())
        EXPECT_EQ(r.queryValue("pageSize"), "1");
}

TEST_F(DriveFixture, SubfoldersAndTheUploadMarkerAreFoundOverShortPages)
{
    const QString root = drive->addFolder(QStringLiteral("Processed Receipts"));
    for (const char *year : {"FY2023-24", "FY2024-25", "FY2025-26"})
        drive->addFolder(QString::fromLatin1(year), root);
    drive->setPartialPages(2, 1);
    QString id = root;
    EXPECT_EQ(names(test::waitFor(service->listFolders(id))), (QStringList{"FY2023-24", "FY2024-25", "FY2025-26"}));

    // A lost upload answer is reconciled even when the marker's page comes after empty ones.
    server().addFault("POST", "/upload/drive/v3/files", Fault{Fault::Kind::DropAfterApply});
    QByteArray bytes("receipt");
    QString name = QStringLiteral("r.pdf");
    QString mime = QStringLiteral("application/pdf");
    QString parent = root;
    const QString uploaded = test::waitFor(service->uploadFile(bytes, name, mime, parent));
    EXPECT_TRUE(drive->exists(uploaded));
    EXPECT_EQ(server().requestsTo("/upload/drive/v3/files").size(), 1);
    EXPECT_TRUE(log.lines.last().endsWith(QStringLiteral("upload had actually succeeded"))) << log.lines.last().toStdString();
}

// ---- Listings that never end ----

TEST_F(DriveFixture, ListingStopsOnARepeatedPageTokenOrAfterThePageLimit)
{
    const QString folder = drive->addFolder(QStringLiteral("Inbox"));
    addPdf(QStringLiteral("a.pdf"), folder);
    // Had the client kept following, the fault is lifted after this many requests so that
    // the test ends (and fails) instead of hanging.
    const int releaseAfter = GoogleDriveService::maxListPages + 50;
    const struct
    {
        const char *fault;
        std::function<void(bool)> set;
        int requests;
        const char *message;
    } cases[] = {
        {"repeated token", [this](bool on) { drive->setRepeatingPageToken(on); }, 2, "same page token twice"},
        {"endless empty pages", [this](bool on) { drive->setPartialPages(on ? std::numeric_limits<int>::max() : 0, 0); },
         GoogleDriveService::maxListPages, "more than 1000 pages"},
    };
    for (const auto &c : cases) {
        for (const bool counting : {false, true}) {
            server().clearJournal();
            c.set(true);
            const auto connection = QObject::connect(&server(), &fake::LoopbackHttpServer::requestReceived, [&] {
                if (server().journal().size() >= releaseAfter)
                    c.set(false);
            });
            try {
                QString id = folder;
                if (counting)
                    test::waitFor(service->countFilesInFolder(id));
                else
                    test::waitFor(service->listFiles(id));
                ADD_FAILURE() << c.fault << ": the listing ended after " << server().journal().size() << " requests";
            } catch (const HttpClientException &e) {
                EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.message().toStdString();
            }
            QObject::disconnect(connection);
            c.set(false);
            EXPECT_EQ(listRequests().size(), c.requests) << c.fault;
        }
    }
}

// ---- Answers nested too deeply ----

// Copying such a value recursed once per level and overflowed the stack; the answer is refused
// while it is parsed instead.
TEST_F(DriveFixture, AnswersNestedTooDeeplyAreRefused)
{
    const QByteArray deep = QByteArray(300000, '[') + QByteArray(300000, ']');
    fake::LoopbackHttpServer hostile;
    ASSERT_NE(hostile.listen(), 0);
    hostile.setHandler([&deep](const FakeRequest &) {
        return fake::FakeResponse::json(200, R"({"files":[{"id":"a","name":"a.pdf","mimeType":"application/pdf","x":)"
                                                 + deep + "}]}");
    });
    const QUrl base(hostile.baseUrl());
    AuthenticatedHttpClient hostileHttp([] { return test::fixedAccessToken(); }, network, clock, QList<QUrl>{base}, log);
    GoogleDriveService hostileDrive(hostileHttp, base, log);

    const struct
    {
        const char *operation;
        std::function<void()> run;
    } cases[] = {
        {"listFiles", [&] { QString id = QStringLiteral("f"); test::waitFor(hostileDrive.listFiles(id)); }},
        {"countFilesInFolder", [&] { QString id = QStringLiteral("f"); test::waitFor(hostileDrive.countFilesInFolder(id)); }},
        {"listFolders", [&] { QString id = QStringLiteral("f"); test::waitFor(hostileDrive.listFolders(id)); }},
        {"findAppRootSpreadsheet", [&] { test::waitFor(hostileDrive.findAppRootSpreadsheet()); }},
        {"findFileIdByName", [&] {
             QString name = QStringLiteral("a.pdf");
             QString id = QStringLiteral("f");
             test::waitFor(hostileDrive.findFileIdByName(name, id));
         }},
    };
    for (const auto &c : cases) {
        try {
            c.run();
            ADD_FAILURE() << c.operation << " accepted the answer";
        } catch (const HttpClientException &e) {
            EXPECT_TRUE(e.message().startsWith(QLatin1String("Malformed JSON answer"))) << e.message().toStdString();
        }
    }
}

// ---- Upload and its reconciliation ----

TEST_F(DriveFixture, UploadStoresContentUnderTheParentWithAMarker)
{
    const QString folder = drive->addFolder(QStringLiteral("Inbox"));
    QByteArray bytes("\x89PNG\r\n\x1a\n--binary--\r\n", 20);
    QString name = QStringLiteral("scan 1+1.png");
    QString mime = QStringLiteral("image/png");
    QString parent = folder;
    const QString id = test::waitFor(service->uploadFile(bytes, name, mime, parent));
    const fake::DriveFile *file = drive->file(id);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->name, "scan 1+1.png");
    EXPECT_EQ(file->mimeType, "image/png");
    EXPECT_EQ(file->content, bytes);
    EXPECT_EQ(file->parents, QStringList{folder});
    ASSERT_EQ(file->appProperties.count(QStringLiteral("pqrpUploadMarker")), 1u);
    EXPECT_FALSE(QUuid::fromString(file->appProperties.at(QStringLiteral("pqrpUploadMarker"))).isNull());
    const auto uploads = server().requestsTo("/upload/drive/v3/files", "POST");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].queryValue("uploadType"), "multipart");
    EXPECT_TRUE(uploads[0].header("content-type").startsWith("multipart/related; boundary="));
    EXPECT_EQ(uploads[0].header("content-length").toLongLong(), uploads[0].body.size());
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(DriveFixture, UploadReconcilesLostResponseThroughTheMarker)
{
    const QString folder = drive->addFolder(QStringLiteral("Inbox"));
    server().addFault("POST", "/upload/drive/v3/files", Fault{Fault::Kind::DropAfterApply});
    QByteArray bytes("receipt");
    QString name = QStringLiteral("r.pdf");
    QString mime = QStringLiteral("application/pdf");
    QString parent = folder;
    const QString id = test::waitFor(service->uploadFile(bytes, name, mime, parent));

    ASSERT_EQ(drive->childIds(folder).size(), 1);
    EXPECT_EQ(id, drive->childIds(folder).first());
    const QString marker = drive->file(id)->appProperties.at(QStringLiteral("pqrpUploadMarker"));
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_TRUE(log.lines[0].startsWith("Upload: lost response (")) << log.lines[0].toStdString();
    EXPECT_TRUE(log.lines[0].endsWith(QStringLiteral(") — checking Drive for marker %1").arg(marker)));
    EXPECT_EQ(log.lines[1], QStringLiteral("Upload: marker %1 found as file %2 — upload had actually succeeded").arg(marker, id));
    const FakeRequest lookup = listRequests().last();
    EXPECT_EQ(lookup.queryValue("q"), QStringLiteral("'%1' in parents and trashed = false and appProperties has "
                                                     "{ key='pqrpUploadMarker' and value='%2' }").arg(folder, marker));
    EXPECT_EQ(lookup.queryValue("pageSize"), "1");
    EXPECT_EQ(server().requestsTo("/upload/drive/v3/files").size(), 1); // never sent twice
}

TEST_F(DriveFixture, UploadWithNothingStoredRaisesTheOriginalFailure)
{
    const QString folder = drive->addFolder(QStringLiteral("Inbox"));
    server().addFault("POST", "/upload/drive/v3/files", Fault{Fault::Kind::DropBeforeApply});
    QByteArray bytes("receipt");
    QString name = QStringLiteral("r.pdf");
    QString mime = QStringLiteral("application/pdf");
    QString parent = folder;
    std::exception_ptr error;
    try {
        test::waitFor(service->uploadFile(bytes, name, mime, parent));
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(isLostResponse(error));
    EXPECT_TRUE(drive->childIds(folder).isEmpty());
    ASSERT_EQ(log.lines.size(), 2);
    const ErrorInfo raised = ErrorInfo::from(error);
    EXPECT_TRUE(log.lines[0].contains(raised.typeName + ": " + raised.rawText)) << log.lines[0].toStdString();
    EXPECT_TRUE(log.lines[1].endsWith(" not found — genuinely failed")) << log.lines[1].toStdString();
    EXPECT_EQ(listRequests().size(), 1);
}

TEST_F(DriveFixture, UploadRejectedWithStatusIsNotReconciled)
{
    const QString folder = drive->addFolder(QStringLiteral("Inbox"));
    server().addFault("POST", "/upload/drive/v3/files", Fault{Fault::Kind::Status, 403, QStringLiteral("Quota exceeded")});
    QByteArray bytes("receipt");
    QString name = QStringLiteral("r.pdf");
    QString mime = QStringLiteral("application/pdf");
    QString parent = folder;
    try {
        test::waitFor(service->uploadFile(bytes, name, mime, parent));
        ADD_FAILURE() << "expected ApiException";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status(), 403);
        EXPECT_EQ(e.serverMessage(), "Quota exceeded");
    }
    EXPECT_TRUE(listRequests().isEmpty());
    EXPECT_TRUE(log.lines.isEmpty());
}

// Drive refusing an upload because the account's storage is full: the reason reaches the
// failure, and the user reads that the storage is full rather than that the account is refused.
TEST_F(DriveFixture, AFullDriveIsSaidAsSuch)
{
    const QString folder = drive->addFolder(QStringLiteral("Inbox"));
    Fault full{Fault::Kind::Status, 403, QStringLiteral("The user's Drive storage quota has been exceeded.")};
    full.reason = QStringLiteral("storageQuotaExceeded");
    server().addFault("POST", "/upload/drive/v3/files", full);
    QByteArray bytes("receipt");
    QString name = QStringLiteral("r.pdf");
    QString mime = QStringLiteral("application/pdf");
    QString parent = folder;
    try {
        test::waitFor(service->uploadFile(bytes, name, mime, parent));
        ADD_FAILURE() << "expected ApiException";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.reason(), "storageQuotaExceeded");
        EXPECT_EQ(backendFailureText(e).value_or("(no words)"),
                  "Your Google Drive storage is full \u2014 free up space in Drive or add storage, then try again.");
    }
}

// ---- Content and download ----

TEST_F(DriveFixture, UpdateFileBytesReplacesContentAsJson)
{
    const QString folder = drive->addFolder(QStringLiteral("OCR Cache"));
    const QString id = drive->addFile(QStringLiteral("abc.json"), folder, QStringLiteral("application/json"), "{}");
    QByteArray bytes(R"({"pages":[1,2]})");
    QString fileId = id;
    test::waitFor(service->updateFileBytes(bytes, fileId));
    EXPECT_EQ(drive->file(id)->content, bytes);
    const auto patches = server().requestsTo("/upload/drive/v3/files/" + id, "PATCH");
    ASSERT_EQ(patches.size(), 1);
    EXPECT_TRUE(patches[0].body.contains("Content-Type: application/json\r\n"));
}

TEST_F(DriveFixture, DownloadReturnsTheWholeContent)
{
    const QString folder = drive->addFolder(QStringLiteral("Inbox"));
    QByteArray content(300000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    const QString id = addPdf(QStringLiteral("big.pdf"), folder, content);
    QString fileId = id;
    EXPECT_EQ(test::waitFor(service->downloadFileBytes(fileId)), content);
    const FakeRequest get = server().journal().last();
    EXPECT_EQ(get.queryValue("alt"), "media");
    EXPECT_EQ(get.queryValue("supportsAllDrives"), "true");
}

TEST_F(DriveFixture, StalledDownloadFailsAfterTheIdleLimitWithoutPartialBytes)
{
    const QString folder = drive->addFolder(QStringLiteral("Inbox"));
    const QString id = addPdf(QStringLiteral("big.pdf"), folder, QByteArray(200000, 'p'));
    server().addFault("GET", "/drive/v3/files/" + id, Fault{Fault::Kind::StallBody});
    QString fileId = id;
    auto download = service->downloadFileBytes(fileId);
    // Once the headers are in, only the idle timer of the body is pending.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto pending = clock.pendingDelays();
        return !pending.empty() && pending.front() == HttpResponse::defaultIdleLimit;
    }));
    test::processEventsFor(20ms);
    clock.advance(HttpResponse::defaultIdleLimit - 1ms);
    EXPECT_FALSE(download.isReady());
    clock.advance(1ms);
    EXPECT_THROW(test::waitFor(std::move(download)), TimeoutException);
}

TEST_F(DriveFixture, MissingFileIsApiError404)
{
    QString fileId = QStringLiteral("no-such-file");
    try {
        test::waitFor(service->getFileName(fileId));
        ADD_FAILURE() << "expected ApiException";
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status(), 404);
    }
}

TEST_F(DriveFixture, FileNameAndParentChecksAskAllDrives)
{
    const QString a = drive->addFolder(QStringLiteral("A"));
    const QString b = drive->addFolder(QStringLiteral("B"));
    const QString id = addPdf(QStringLiteral("r.pdf"), a);
    QString fileId = id;
    EXPECT_EQ(test::waitFor(service->getFileName(fileId)), "r.pdf");
    EXPECT_EQ(server().journal().last().queryValue("fields"), "name");
    EXPECT_EQ(server().journal().last().queryValue("supportsAllDrives"), "true");
    fileId = id;
    QString folderA = a;
    EXPECT_TRUE(test::waitFor(service->fileIsInFolder(fileId, folderA)));
    fileId = id;
    QString folderB = b;
    EXPECT_FALSE(test::waitFor(service->fileIsInFolder(fileId, folderB)));
    EXPECT_EQ(server().journal().last().queryValue("fields"), "parents");
}

// ---- Moving, renaming, trashing ----

TEST_F(DriveFixture, MoveLeavesEveryFormerParentAndRenamesWhenAsked)
{
    const QString a = drive->addFolder(QStringLiteral("A"));
    const QString b = drive->addFolder(QStringLiteral("B"));
    const QString target = drive->addFolder(QStringLiteral("Target"));
    fake::DriveFile seeded;
    seeded.name = QStringLiteral("r.pdf");
    seeded.mimeType = QStringLiteral("application/pdf");
    seeded.parents = QStringList{a, b};
    const QString id = drive->addFile(seeded);

    QString fileId = id;
    QString targetId = target;
    std::optional<QString> rename = QStringLiteral("2024-05-01 Bunnings.pdf");
    test::waitFor(service->moveFile(fileId, targetId, rename));
    EXPECT_EQ(drive->file(id)->parents, QStringList{target});
    EXPECT_EQ(drive->file(id)->name, "2024-05-01 Bunnings.pdf");
    const FakeRequest patch = server().journal().last();
    EXPECT_EQ(patch.queryValue("removeParents"), a + "," + b);
    EXPECT_FALSE(patch.query.hasQueryItem("supportsAllDrives"));

    const QString rubbish = drive->addFolder(QStringLiteral("Rubbish"));
    fileId = id;
    QString rubbishId = rubbish;
    test::waitFor(service->moveFileToRubbish(fileId, rubbishId));
    EXPECT_EQ(drive->file(id)->parents, QStringList{rubbish});
    EXPECT_EQ(drive->file(id)->name, "2024-05-01 Bunnings.pdf");
    EXPECT_FALSE(drive->isTrashed(id));

    fileId = id;
    QString back = a;
    std::optional<QString> keepName;
    test::waitFor(service->moveFileIntoFolder(fileId, back, keepName));
    EXPECT_EQ(drive->file(id)->parents, QStringList{a});
    for (const FakeRequest &r : server().journal().mid(server().journal().size() - 2))
        EXPECT_EQ(r.queryValue("supportsAllDrives"), "true") << r.method.toStdString();

    // Already in the folder: a rename alone, without adding and removing that same parent; with
    // nothing to rename, no change is sent at all.
    fileId = id;
    back = a;
    std::optional<QString> newName = QStringLiteral("2024-05-02 Bunnings.pdf");
    test::waitFor(service->moveFileIntoFolder(fileId, back, newName));
    EXPECT_EQ(drive->file(id)->parents, QStringList{a});
    EXPECT_EQ(drive->file(id)->name, "2024-05-02 Bunnings.pdf");
    const FakeRequest renamed = server().journal().last();
    EXPECT_EQ(renamed.method, "PATCH");
    EXPECT_FALSE(renamed.query.hasQueryItem("addParents"));
    EXPECT_FALSE(renamed.query.hasQueryItem("removeParents"));
    server().clearJournal();
    fileId = id;
    back = a;
    test::waitFor(service->moveFileIntoFolder(fileId, back, keepName));
    for (const FakeRequest &r : server().journal())
        EXPECT_NE(r.method, "PATCH");
}

TEST_F(DriveFixture, NewSpreadsheetMovesOutOfMyDriveRenameAndTrash)
{
    const QString folder = drive->addFolder(QStringLiteral("Project"));
    const QString sheet = drive->addFile(QStringLiteral("Plumquill"), QStringLiteral("root"), FakeDrive::spreadsheetMimeType);
    QString id = sheet;
    QString folderId = folder;
    test::waitFor(service->moveNewFileToFolder(id, folderId));
    EXPECT_EQ(drive->file(sheet)->parents, QStringList{folder});
    EXPECT_EQ(server().journal().last().queryValue("removeParents"), "root");

    id = sheet;
    QString name = QStringLiteral("Cashbook 'main'");
    test::waitFor(service->renameFile(id, name));
    EXPECT_EQ(drive->file(sheet)->name, "Cashbook 'main'");
    id = sheet;
    test::waitFor(service->trashFile(id));
    EXPECT_TRUE(drive->isTrashed(sheet));
    QString lookupName = name;
    QString parent = folder;
    EXPECT_EQ(test::waitFor(service->findFileIdByName(lookupName, parent)), std::nullopt);
}

// ---- Sharing ----

TEST_F(DriveFixture, SharingWithAnyone)
{
    const QString folder = drive->addFolder(QStringLiteral("Processed Receipts"));
    QString id = folder;
    EXPECT_FALSE(test::waitFor(service->isFolderSharedWithAnyone(id)));
    id = folder;
    EXPECT_EQ(test::waitFor(service->anyonePermissionRole(id)), std::nullopt);
    id = folder;
    test::waitFor(service->shareFolderWithAnyone(id));
    EXPECT_EQ(server().journal().last().body, R"({"type":"anyone","role":"reader","allowFileDiscovery":false})");
    EXPECT_TRUE(server().journal().last().query.isEmpty());
    id = folder;
    EXPECT_TRUE(test::waitFor(service->isFolderSharedWithAnyone(id)));
    id = folder;
    EXPECT_EQ(test::waitFor(service->anyonePermissionRole(id)), QStringLiteral("reader"));

    drive->addPermission(folder, QStringLiteral("anyone"), QStringLiteral("writer"));
    id = folder;
    test::waitFor(service->unshareFolderFromAnyone(id));
    int anyone = 0;
    for (const auto &p : drive->file(folder)->permissions)
        anyone += p.type == QLatin1String("anyone") ? 1 : 0;
    EXPECT_EQ(anyone, 1);
    id = folder;
    EXPECT_EQ(test::waitFor(service->anyonePermissionRole(id)), QStringLiteral("writer"));

    // Sharing again turns the writer link into a reader link instead of adding a second one.
    id = folder;
    test::waitFor(service->shareFolderWithAnyone(id));
    EXPECT_EQ(server().journal().last().method, "PATCH");
    anyone = 0;
    for (const auto &p : drive->file(folder)->permissions)
        anyone += p.type == QLatin1String("anyone") ? 1 : 0;
    EXPECT_EQ(anyone, 1);
    id = folder;
    EXPECT_EQ(test::waitFor(service->anyonePermissionRole(id)), QStringLiteral("reader"));
}

} // namespace pq
