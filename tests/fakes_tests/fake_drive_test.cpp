// The fake Drive pinned from the Drive v3 reference: query language, paging, field masks,
// uploads, moves, trash, properties and permissions, all over loopback HTTP.
#include "fake_http.h"

#include "fakes/fake_google_oauth.h"

#include <QSet>

namespace pq::test {
namespace {

const QString folderType = QStringLiteral("application/vnd.google-apps.folder");
const QString sheetType = QStringLiteral("application/vnd.google-apps.spreadsheet");

// Builds the path of a files.list request. The query and the mask are percent-encoded because they
// hold spaces, quotes and commas. An empty orderBy or pageToken leaves its parameter out
// altogether, so the first page is asked for without a token.
QByteArray listPath(const QString &q, const QString &fields, int pageSize, const QString &orderBy = {},
                    const QString &pageToken = {})
{
    QByteArray path = "/drive/v3/files?q=" + encoded(q) + "&spaces=drive&fields=" + encoded(fields)
                      + "&pageSize=" + QByteArray::number(pageSize);
    if (!orderBy.isEmpty())
        path += "&orderBy=" + encoded(orderBy);
    if (!pageToken.isEmpty())
        path += "&pageToken=" + encoded(pageToken);
    return path;
}

// Turns a list answer into file names by looking each id up in the fake's own store, so a mask of
// files(id) is enough. The order of the answer is kept. Each id must exist in the drive, because
// the lookup result is dereferenced unchecked.
QStringList names(const fake::FakeDrive &drive, const json &answer)
{
    QStringList out;
    for (const auto &f : answer["files"])
        out.append(drive.file(QString::fromStdString(f["id"].get<std::string>()))->name);
    return out;
}

// Reads a JSON value as text; a value of another type throws, which fails the running test.
QString str(const json &j)
{
    return QString::fromStdString(j.get<std::string>());
}

// Adds query escaping, listing and multipart upload to the shared fixture. The tests set up files
// directly through drive() or sheets(), act over HTTP, and then compare the answer or the stored
// state.
class FakeDriveTest : public FakeGoogleApiFixture
{
protected:
    // Escapes a value for a query literal: backslash first, then the quote.
    static QString literal(QString value)
    {
        // In the other order the backslash added for the quote would itself be doubled: O'Brien
        // would become O\\'Brien, where the quote ends the literal.
        value.replace(u'\\', QStringLiteral("\\\\"));
        value.replace(u'\'', QStringLiteral("\\'"));
        return value;
    }

    // Lists one page and returns the parsed answer. The default page size of 1000 is the largest
    // the fake accepts, so a small listing arrives whole. A status other than 200 is recorded as a
    // failure, but the body is still parsed.
    json list(const QString &q, const QString &fields = QStringLiteral("files(id)"), int pageSize = 1000,
              const QString &orderBy = {})
    {
        const HttpAnswer reply = get(listPath(q, fields, pageSize, orderBy));
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.json();
    }

    // Sends the metadata as a first JSON part and the media as a second part with the caller's
    // headers, and returns the new file's id. When the status is not 200 the result is empty, also
    // when that status was the expected one.
    QString uploadMultipart(const QByteArray &metadata, const QByteArray &mediaHeaders, const QByteArray &media,
                            int expectStatus = 200)
    {
        const QByteArray boundary = "pq-boundary-7f3a";
        // The blank line after the headers starts a part's content, and the CR LF before the next
        // boundary belongs to the boundary. The media therefore has to be stored without that last
        // CR LF.
        QByteArray body = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadata
                          + "\r\n--" + boundary + "\r\n" + mediaHeaders + "\r\n\r\n" + media + "\r\n--" + boundary + "--";
        const HttpAnswer reply = send("POST", "/upload/drive/v3/files?uploadType=multipart&fields=id", body,
                                     "multipart/related; boundary=" + boundary);
        EXPECT_EQ(reply.status, expectStatus) << reply.body.toStdString();
        if (reply.status != 200)
            return {};
        const json j = reply.json();
        EXPECT_EQ(j.size(), 1u) << "fields=id answers only the id";
        return str(j["id"]);
    }
};

TEST_F(FakeDriveTest, EveryClientQueryShapeSelectsTheRightFiles)
{
    const QString f = drive().addFolder(QStringLiteral("Workspace"));
    drive().addFile(QStringLiteral("receipt.pdf"), f, QStringLiteral("application/pdf"), "pdf");
    drive().addFolder(QStringLiteral("Processed Receipts"), f);
    drive().addFile(QStringLiteral("Cashbook"), f, sheetType, {}, {{QStringLiteral("pqrpRoot"), QStringLiteral("true")}});
    drive().addFile(QStringLiteral("Reference Lists"), f, sheetType, {},
                    {{QStringLiteral("pqrpReferenceLists"), QStringLiteral("true")}});
    drive().addFile(QStringLiteral("Vehicle Logbook"), f, sheetType, {}, {{QStringLiteral("pqrpLogbook"), QStringLiteral("true")}});
    drive().addFile(QStringLiteral("upload.jpg"), f, QStringLiteral("image/jpeg"), "jpg",
                    {{QStringLiteral("pqrpUploadMarker"), QStringLiteral("6f1c2d3e-0000-4000-8000-000000000001")}});
    const QString binned = drive().addFile(QStringLiteral("old.pdf"), f, QStringLiteral("application/pdf"));
    // The trashed files match on name, parent or property like their live neighbours, so only the
    // trashed term can keep them out.
    drive().setTrashed(binned, true);
    const QString binnedRoot = drive().addFile(QStringLiteral("Old Cashbook"), f, sheetType, {},
                                               {{QStringLiteral("pqrpRoot"), QStringLiteral("true")}});
    drive().setTrashed(binnedRoot, true);
    // This one carries the same property as Cashbook but lies outside the workspace, which makes
    // the queries with and without a parent term give different results.
    drive().addFile(QStringLiteral("Elsewhere Cashbook"), QStringLiteral("root"), sheetType, {},
                    {{QStringLiteral("pqrpRoot"), QStringLiteral("true")}});
    drive().addFile(QStringLiteral("Export FY 2024-25"), QStringLiteral("root"), sheetType, {},
                    {{QStringLiteral("pqrpCashbookExportFy"), QStringLiteral("FY 2024-25")}});

    const QString sheet = QStringLiteral("mimeType = 'application/vnd.google-apps.spreadsheet' and trashed = false and ");
    // Each case pairs a query with the names it must select; an empty list means that the query is
    // valid but matches nothing.
    const struct
    {
        QString q;
        QStringList expected;
    } cases[] = {
        {"'" + f + "' in parents and trashed = false and mimeType != 'application/vnd.google-apps.folder'",
         {"receipt.pdf", "Cashbook", "Reference Lists", "Vehicle Logbook", "upload.jpg"}},
        {"'" + f + "' in parents and trashed = false and mimeType = 'application/vnd.google-apps.folder'",
         {"Processed Receipts"}},
        {"'" + f + "' in parents and trashed = false and appProperties has { key='pqrpUploadMarker' and "
                   "value='6f1c2d3e-0000-4000-8000-000000000001' }",
         {"upload.jpg"}},
        {"'" + f + "' in parents and trashed = false and name = 'receipt.pdf'", {"receipt.pdf"}},
        {"'" + f + "' in parents and trashed = false and name = 'old.pdf'", {}},
        {"mimeType = 'application/vnd.google-apps.folder' and trashed = false and '" + f
             + "' in parents and name = 'Processed Receipts'",
         {"Processed Receipts"}},
        {sheet + "appProperties has { key='pqrpRoot' and value='true' }", {"Cashbook", "Elsewhere Cashbook"}},
        {sheet + "'" + f + "' in parents and appProperties has { key='pqrpRoot' and value='true' }", {"Cashbook"}},
        {sheet + "'" + f + "' in parents", {"Cashbook", "Reference Lists", "Vehicle Logbook"}},
        {sheet + "appProperties has { key='pqrpReferenceLists' and value='true' }", {"Reference Lists"}},
        {sheet + "'" + f + "' in parents and appProperties has { key='pqrpLogbook' and value='true' }", {"Vehicle Logbook"}},
        {sheet + "appProperties has { key='pqrpCashbookExportFy' and value='FY 2024-25' }", {"Export FY 2024-25"}},
        {sheet + "appProperties has { key='pqrpCashbookExportFy' and value='FY 2023-24' }", {}},
        // "root" is My Drive's alias.
        {"'root' in parents and trashed = false", {"Workspace", "Elsewhere Cashbook", "Export FY 2024-25"}},
        // The rest of the language: or, not, parentheses, contains.
        {"'" + f + "' in parents and (name = 'Cashbook' or name = 'Vehicle Logbook')", {"Cashbook", "Vehicle Logbook"}},
        {"'" + f + "' in parents and not trashed = false", {"old.pdf", "Old Cashbook"}},
        {"name contains 'Cashbook' and trashed = false", {"Cashbook", "Elsewhere Cashbook"}},
    };
    for (const auto &c : cases) {
        const json answer = list(c.q);
        QStringList got = names(drive(), answer);
        QStringList want = c.expected;
        // The queries ask for no order, so both sides are sorted and only the selection is
        // compared.
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << c.q.toStdString();
    }
}

TEST_F(FakeDriveTest, LiteralEscapesAndPlusSignsReachTheQueryIntact)
{
    const QString f = drive().addFolder(QStringLiteral("Inbox"));
    // The name holds both characters that need escaping. As a literal it is written
    // O\'Brien\\Receipts \'x\'.pdf.
    const QString tricky = QStringLiteral("O'Brien\\Receipts 'x'.pdf");
    const QString trickyId = drive().addFile(tricky, f, QStringLiteral("application/pdf"));
    const QString plusId = drive().addFile(QStringLiteral("a+b.pdf"), f, QStringLiteral("application/pdf"));
    const QString spaceId = drive().addFile(QStringLiteral("a b.pdf"), f, QStringLiteral("application/pdf"));
    // The folder id is already in place, and arg() fills only the name. Callers must pass a name
    // that is escaped for the literal.
    const QString byName = "'" + f + "' in parents and trashed = false and name = '%1'";

    json answer = list(byName.arg(literal(tricky)));
    ASSERT_EQ(answer["files"].size(), 1u);
    EXPECT_EQ(str(answer["files"][0]["id"]), trickyId);

    // A percent-encoded plus is a plus...
    answer = list(byName.arg(QStringLiteral("a+b.pdf")));
    ASSERT_EQ(answer["files"].size(), 1u);
    EXPECT_EQ(str(answer["files"][0]["id"]), plusId);

    // ...and a bare one in the query string is a space, as Google's servers read it.
    QByteArray path = listPath(byName.arg(QStringLiteral("a+b.pdf")), QStringLiteral("files(id)"), 1);
    // Undoes the encoding of the plus alone, so the server decodes the name as "a b.pdf" and finds
    // the other file.
    path.replace("%2B", "+");
    answer = get(path).json();
    ASSERT_EQ(answer["files"].size(), 1u);
    EXPECT_EQ(str(answer["files"][0]["id"]), spaceId);

    // Escaping only the quote leaves a stray backslash escape: the query is refused.
    QString quoteOnly = tricky;
    // The name now holds a backslash followed by R, which is not an escape the query language
    // knows.
    quoteOnly.replace(u'\'', QStringLiteral("\\'"));
    EXPECT_EQ(get(listPath(byName.arg(quoteOnly), QStringLiteral("files(id)"), 1)).status, 400);
    // Not escaping the quote ends the literal early.
    EXPECT_EQ(get(listPath(byName.arg(QStringLiteral("O'Brien")), QStringLiteral("files(id)"), 1)).status, 400);
}

TEST_F(FakeDriveTest, MalformedQueriesAndParametersAreRefused)
{
    // Each entry breaks one rule. Among them are an unclosed literal, an "and" with nothing after
    // it, a value that is not a boolean, a property test without its inner "and", and a doubled
    // equals sign.
    const char *queries[] = {
        "name = 'unterminated",
        "name = 'a' and",
        "title = 'a'",                     // a v2 field
        "trashed = maybe",
        "'x' in owners and trashed = false",
        "appProperties has { key='k' value='v' }",
        "name = 'a\\x'",                   // only \' and \\ are escapes
        "name == 'a'",
    };
    // listPath encodes the text, so the query parser gets it exactly as written here. The query is
    // printed on failure to show which entry was accepted.
    for (const char *q : queries)
        EXPECT_EQ(get(listPath(QString::fromLatin1(q), QStringLiteral("files(id)"), 10)).status, 400) << q;

    // Page sizes run from 1 to 1000, and the values just outside both ends are refused instead of
    // clamped.
    EXPECT_EQ(get(listPath(QStringLiteral("trashed = false"), QStringLiteral("files(id)"), 1001)).status, 400);
    EXPECT_EQ(get(listPath(QStringLiteral("trashed = false"), QStringLiteral("files(id)"), 0)).status, 400);
    // The mask lacks its closing parenthesis; the request after it asks for a sort key that the
    // fake does not take.
    EXPECT_EQ(get(listPath(QStringLiteral("trashed = false"), QStringLiteral("files(id"), 10)).status, 400);
    EXPECT_EQ(get(listPath(QStringLiteral("trashed = false"), QStringLiteral("files(id)"), 10, QStringLiteral("size"))).status, 400);
}

TEST_F(FakeDriveTest, PagesThroughTwentyFiveHundredFilesInThreePages)
{
    const QString f = drive().addFolder(QStringLiteral("Inbox"));
    QSet<QString> expected;
    for (int i = 0; i < 2500; ++i)
        expected.insert(drive().addFile(QStringLiteral("r%1.jpg").arg(i), f, QStringLiteral("image/jpeg")));
    // The subfolder and the trashed file lie in the same folder but must not be listed. Counting
    // either would make the last page larger than 500.
    drive().addFolder(QStringLiteral("Sub"), f);
    drive().setTrashed(drive().addFile(QStringLiteral("binned.jpg"), f, QStringLiteral("image/jpeg")), true);

    const QString q = "'" + f + "' in parents and trashed = false and mimeType != 'application/vnd.google-apps.folder'";
    // A set hides repeats, but the page sizes add up to 2500. Together with 2500 different ids
    // seen, that shows that no file came twice and none was missed.
    QSet<QString> seen;
    QList<int> pageSizes;
    QString token;
    int requests = 0;
    // Follows the tokens until an answer has none. The limit of ten requests turns a listing that
    // never ends into a failed count instead of a hanging test.
    do {
        const HttpAnswer reply = get(listPath(q, QStringLiteral("nextPageToken, files(id)"), 1000, {}, token));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        ++requests;
        const json page = reply.json();
        pageSizes.append(int(page["files"].size()));
        for (const auto &file : page["files"]) {
            EXPECT_EQ(file.size(), 1u);
            seen.insert(str(file["id"]));
        }
        token = page.contains("nextPageToken") ? str(page["nextPageToken"]) : QString();
        // The same token is tried with another query and must be refused. The loop then uses it
        // for page two, so the refusal must not use it up.
        if (requests == 1) {
            // A token belongs to the listing that issued it.
            EXPECT_EQ(get(listPath(QStringLiteral("trashed = false"), QStringLiteral("files(id)"), 1000, {}, token)).status, 400);
        }
    } while (!token.isEmpty() && requests < 10);
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(pageSizes, (QList<int>{1000, 1000, 500}));
    EXPECT_EQ(seen, expected);
    // Three pages and the one refused request: the server records requests that it answers with an
    // error too.
    EXPECT_EQ(cloud.server().requestsTo(QStringLiteral("/drive/v3/files"), "GET").size(), 4);
}

TEST_F(FakeDriveTest, PagingFaultsAnswerEmptyShortAndRepeatedPages)
{
    const QString f = drive().addFolder(QStringLiteral("Inbox"));
    for (int i = 0; i < 3; ++i)
        drive().addFile(QStringLiteral("r%1.jpg").arg(i), f, QStringLiteral("image/jpeg"));
    const QString q = "'" + f + "' in parents and trashed = false";
    // The files per page of a whole listing, following tokens (at most 12 pages).
    const auto pageSizes = [&](int pageSize) {
        QList<int> sizes;
        QStringList tokens;
        QString token;
        do {
            const HttpAnswer reply = get(listPath(q, QStringLiteral("nextPageToken, files(id)"), pageSize, {}, token));
            EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
            const json page = reply.json();
            sizes.append(int(page["files"].size()));
            token = page.contains("nextPageToken") ? str(page["nextPageToken"]) : QString();
            tokens.append(token);
        } while (!token.isEmpty() && sizes.size() < 12);
        return std::make_pair(sizes, tokens);
    };

    // One empty page comes before each page of at most two files. The three files arrive as 0, 2,
    // 0, 1, and two more empty pages close the listing. A client must therefore go by the token
    // and not stop at an empty page.
    drive().setPartialPages(1, 2);
    EXPECT_EQ(pageSizes(1000).first, (QList<int>{0, 2, 0, 1, 0, 0}));
    // Without empty pages but with at most one file on each, a request for two gets one, so a
    // short page does not mean the last page.
    drive().setPartialPages(0, 1);
    EXPECT_EQ(pageSizes(2).first, (QList<int>{1, 1, 1}));
    // Two empty pages come first, and a second argument of 0 sets no limit of its own, so all
    // three files share one page. Three empty pages follow it.
    drive().setPartialPages(2, 0);
    EXPECT_EQ(pageSizes(1000).first, (QList<int>{0, 0, 3, 0, 0, 0}));
    drive().setPartialPages(0, 0);
    // Every answer now carries the same token, so the listing never finishes. The helper stops at
    // its 12 pages and has collected one distinct token.
    drive().setRepeatingPageToken(true);
    const auto [sizes, tokens] = pageSizes(2);
    EXPECT_EQ(sizes.size(), 12);
    EXPECT_EQ(QSet<QString>(tokens.begin(), tokens.end()).size(), 1);
    // With both faults off, three files at two to a page come as 2 and 1 again.
    drive().setRepeatingPageToken(false);
    EXPECT_EQ(pageSizes(2).first, (QList<int>{2, 1}));
}

TEST_F(FakeDriveTest, FieldMasksShapeEveryAnswer)
{
    const QString f = drive().addFolder(QStringLiteral("Inbox"));
    for (int i = 0; i < 3; ++i)
        drive().addFolder(QStringLiteral("Sub %1").arg(i), f);
    const QString q = "'" + f + "' in parents and trashed = false and mimeType = 'application/vnd.google-apps.folder'";

    // Without nextPageToken in the mask there is no token, even when more files match.
    json answer = list(q, QStringLiteral("files(id,name,mimeType,modifiedTime)"), 2, QStringLiteral("name"));
    EXPECT_FALSE(answer.contains("nextPageToken"));
    ASSERT_EQ(answer["files"].size(), 2u);
    const json first = answer["files"][0];
    // Exactly the four fields named in the mask, so nothing unasked for slips in.
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(str(first["mimeType"]), folderType);
    // The time must parse as ISO 8601 and end in Z, which marks it as UTC.
    EXPECT_TRUE(QDateTime::fromString(str(first["modifiedTime"]), Qt::ISODateWithMs).isValid());
    EXPECT_TRUE(str(first["modifiedTime"]).endsWith(u'Z'));

    // The same listing with the token in the mask: two of three folders fit, so there must be one.
    answer = list(q, QStringLiteral("nextPageToken, files(id)"), 2);
    EXPECT_TRUE(answer.contains("nextPageToken"));

    // The default list answer when no fields are asked for.
    const HttpAnswer plain = get("/drive/v3/files?q=" + encoded(q));
    const json defaults = plain.json();
    EXPECT_EQ(str(defaults["kind"]), QStringLiteral("drive#fileList"));
    EXPECT_EQ(defaults["files"][0].size(), 4u); // kind, id, name, mimeType

    // The children come in the order they were added, which is why the first is "Sub 0" in the
    // check below.
    const QString child = drive().childIds(f).first();
    EXPECT_EQ(get("/drive/v3/files/" + child.toUtf8() + "?fields=parents&supportsAllDrives=true").json(),
              json::parse("{\"parents\":[\"" + f.toStdString() + "\"]}"));
    EXPECT_EQ(get("/drive/v3/files/" + child.toUtf8() + "?fields=name").json(), json::parse(R"({"name":"Sub 0"})"));
    // A file without properties has no appProperties member at all.
    EXPECT_EQ(get("/drive/v3/files/" + child.toUtf8() + "?fields=appProperties").json(), json::object());
    // A single file without a mask gets the same four default members as a list entry.
    EXPECT_EQ(get("/drive/v3/files/" + child.toUtf8()).json().size(), 4u);
}

TEST_F(FakeDriveTest, OrdersByNameAndByModifiedTimeDescending)
{
    const QString f = drive().addFolder(QStringLiteral("Inbox"));
    // Added in the order b, A, c, which matches none of the orders expected below, so an answer in
    // plain insertion order fails every check.
    const QString b = drive().addFile(QStringLiteral("b.pdf"), f, QStringLiteral("application/pdf"));
    const QString a = drive().addFile(QStringLiteral("A.pdf"), f, QStringLiteral("application/pdf"));
    const QString c = drive().addFile(QStringLiteral("c.pdf"), f, QStringLiteral("application/pdf"));
    const QDateTime base(QDate(2025, 4, 1), QTime(8, 0), Qt::UTC);
    // The times are set by hand, a day apart, because files added in quick succession might not
    // differ clearly. From oldest to newest they are b, c, A.
    drive().setModifiedTime(a, base.addDays(2));
    drive().setModifiedTime(b, base);
    drive().setModifiedTime(c, base.addDays(1));
    const QString q = "'" + f + "' in parents";

    EXPECT_EQ(names(drive(), list(q, QStringLiteral("files(id)"), 10, QStringLiteral("name"))),
              (QStringList{"A.pdf", "b.pdf", "c.pdf"}));
    EXPECT_EQ(names(drive(), list(q, QStringLiteral("files(id)"), 10, QStringLiteral("modifiedTime desc"))),
              (QStringList{"A.pdf", "c.pdf", "b.pdf"}));
    EXPECT_EQ(names(drive(), list(q, QStringLiteral("files(id)"), 10, QStringLiteral("modifiedTime"))),
              (QStringList{"b.pdf", "c.pdf", "A.pdf"}));

    // A file whose modified time a test removed answers without one.
    drive().setModifiedTime(b, std::nullopt);
    const json answer = list(q + " and name = 'b.pdf'", QStringLiteral("files(id,modifiedTime)"), 1);
    // The mask asks for the time, yet the member is left out altogether and not sent as null.
    EXPECT_FALSE(answer["files"][0].contains("modifiedTime"));
}

TEST_F(FakeDriveTest, CreatesFoldersInTheirParentAndRefusesUnknownParents)
{
    const QString parent = drive().addFolder(QStringLiteral("Workspace"));
    json body{{"mimeType", folderType.toStdString()}, {"name", "Inbox"}, {"parents", {parent.toStdString()}}};
    HttpAnswer reply = post("/drive/v3/files?fields=id", body);
    ASSERT_EQ(reply.status, 200);
    const json created = reply.json();
    ASSERT_EQ(created.size(), 1u);
    // Looks into the store as well as at the reply, since a reply with an id alone does not show
    // that the folder was kept.
    const fake::DriveFile *folder = drive().file(str(created["id"]));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->name, QStringLiteral("Inbox"));
    EXPECT_EQ(folder->mimeType, folderType);
    EXPECT_EQ(folder->parents, QStringList{parent});

    body["parents"] = {"root"};
    const QString top = str(post("/drive/v3/files?fields=id", body).json()["id"]);
    // The alias is replaced by the real root id on creation; the stored parents never hold the
    // word "root" here.
    EXPECT_EQ(drive().file(top)->parents, QStringList{drive().rootId()});

    const int before = drive().allIds().size();
    body["parents"] = {"no-such-folder"};
    reply = post("/drive/v3/files?fields=id", body);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.json()["error"]["code"], 404);
    EXPECT_EQ(reply.json()["error"]["status"], "NOT_FOUND");
    // A refused create must leave nothing behind, so the number of files is the same as before.
    EXPECT_EQ(drive().allIds().size(), before);
}

TEST_F(FakeDriveTest, MultipartUploadStoresMetadataAndBinaryOrBase64Media)
{
    const QString inbox = drive().addFolder(QStringLiteral("Inbox"));
    // Bytes that look like framing must survive: CR LF, dashes, a NUL.
    const QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n\0--pq-boundary\r\n--", 25) + QByteArray(70000, 'z');
    const QByteArray metadata = "{\"name\":\"scan.png\",\"parents\":[\"" + inbox.toUtf8()
                                + "\"],\"appProperties\":{\"pqrpUploadMarker\":\"m-1\"}}";
    const QString id = uploadMultipart(metadata, "Content-Type: image/png", bytes);
    ASSERT_FALSE(id.isEmpty());
    const fake::DriveFile *file = drive().file(id);
    EXPECT_EQ(file->name, QStringLiteral("scan.png"));
    // The metadata names no type, so the type comes from the header of the media part.
    EXPECT_EQ(file->mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(file->parents, QStringList{inbox});
    EXPECT_EQ(file->appProperties.at(QStringLiteral("pqrpUploadMarker")), QStringLiteral("m-1"));
    // The text "--pq-boundary" inside the bytes is only the beginning of the real delimiter
    // "--pq-boundary-7f3a". A parser that matches a prefix, or that stops at the NUL, would cut
    // the content short.
    EXPECT_EQ(file->content, bytes);

    // The same bytes sent as base64 must be decoded before they are stored, so both uploads end
    // with equal content.
    const QString id64 = uploadMultipart(metadata, "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64",
                                         bytes.toBase64());
    ASSERT_FALSE(id64.isEmpty());
    EXPECT_EQ(drive().file(id64)->content, bytes);
    EXPECT_EQ(drive().file(id64)->mimeType, QStringLiteral("application/pdf"));

    // Into an unknown folder: 404 and nothing stored.
    const int before = drive().allIds().size();
    // The helper checks for the 404 itself, and its empty result is not needed.
    uploadMultipart("{\"name\":\"x.png\",\"parents\":[\"gone\"]}", "Content-Type: image/png", bytes, 404);
    EXPECT_EQ(drive().allIds().size(), before);
    // A body that is not multipart/related is refused.
    EXPECT_EQ(send("POST", "/upload/drive/v3/files?uploadType=multipart", bytes, "image/png").status, 400);
}

TEST_F(FakeDriveTest, UploadPatchReplacesContentAndDownloadReturnsIt)
{
    const QString inbox = drive().addFolder(QStringLiteral("OCR"));
    const QString id = drive().addFile(QStringLiteral("cache.json"), inbox, QStringLiteral("application/json"), "{\"v\":1}");
    // The time is copied before the request, because the patch changes the file that the pointer
    // refers to.
    const QDateTime before = *drive().file(id)->modifiedTime;
    const QByteArray boundary = "b0undary";
    // The metadata part is an empty object, so the name has to survive while the content is
    // replaced. This body also ends in CR LF and its boundary is quoted in the header, two forms
    // that MIME allows and the helper above does not use.
    const QByteArray body = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{}\r\n--" + boundary
                            + "\r\nContent-Type: application/json\r\n\r\n{\"v\":2}\r\n--" + boundary + "--\r\n";
    const HttpAnswer reply = send("PATCH", "/upload/drive/v3/files/" + id.toUtf8() + "?uploadType=multipart", body,
                                 "multipart/related; boundary=\"" + boundary + "\"");
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(drive().file(id)->content, QByteArray("{\"v\":2}"));
    EXPECT_EQ(drive().file(id)->name, QStringLiteral("cache.json"));
    // The new time must be strictly later, even when the patch follows the creation at once.
    EXPECT_GT(*drive().file(id)->modifiedTime, before);

    // alt=media makes the metadata path answer with the file's bytes.
    const HttpAnswer download = get("/drive/v3/files/" + id.toUtf8() + "?alt=media&supportsAllDrives=true");
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, QByteArray("{\"v\":2}"));
    // Folders and Google-native files have no bytes to download.
    EXPECT_EQ(get("/drive/v3/files/" + inbox.toUtf8() + "?alt=media").status, 403);
}

TEST_F(FakeDriveTest, ExportsASpreadsheetAsBytesThatNameIt)
{
    // The spreadsheet is added through the Sheets fake and exported through Drive, so both must
    // know it under one id.
    const QString id = sheets().addSpreadsheet(QStringLiteral("Cashbook"),
                                                {{QStringLiteral("FY 2024-25"), {{QStringLiteral("Date"), QStringLiteral("Total")},
                                                                                  {QStringLiteral("2024-07-01"), QStringLiteral("12.5")}}}});
    const QByteArray xlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    const HttpAnswer reply = get("/drive/v3/files/" + id.toUtf8() + "/export?mimeType=" + encoded(QString::fromLatin1(xlsx)));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, xlsx);
    // These four bytes begin a zip archive, as a real xlsx file does. The id and the cells, joined
    // by tabs, stand in the body as plain text, so a test can tell which spreadsheet was exported
    // without unpacking it.
    EXPECT_TRUE(reply.body.startsWith("PK\x03\x04"));
    EXPECT_TRUE(reply.body.contains(id.toUtf8()));
    EXPECT_TRUE(reply.body.contains("2024-07-01\t12.5"));

    const QString pdf = drive().addFile(QStringLiteral("r.pdf"), QStringLiteral("root"), QStringLiteral("application/pdf"));
    // The two refusals differ: 403 for a file that is not Google-native and cannot be exported at
    // all, 400 for a spreadsheet asked for in a format it does not offer.
    EXPECT_EQ(get("/drive/v3/files/" + pdf.toUtf8() + "/export?mimeType=" + encoded(QString::fromLatin1(xlsx))).status, 403);
    EXPECT_EQ(get("/drive/v3/files/" + id.toUtf8() + "/export?mimeType=text%2Fplain").status, 400);
}

TEST_F(FakeDriveTest, MovesWithAddAndRemoveParents)
{
    const QString a = drive().addFolder(QStringLiteral("A"));
    const QString b = drive().addFolder(QStringLiteral("B"));
    const QString target = drive().addFolder(QStringLiteral("Target"));
    // The file is filled in by hand because it needs two parents, while the other addFile calls
    // name a single folder.
    fake::DriveFile twoParents;
    twoParents.name = QStringLiteral("shared.pdf");
    twoParents.mimeType = QStringLiteral("application/pdf");
    twoParents.parents = {a, b};
    const QString id = drive().addFile(twoParents);

    // Both old parents go in one comma-separated, encoded parameter, and the new name travels in
    // the body. One request therefore moves and renames the file.
    HttpAnswer reply = patch("/drive/v3/files/" + id.toUtf8() + "?addParents=" + target.toUtf8() + "&removeParents="
                                + encoded(a + u',' + b),
                            json{{"name", "moved.pdf"}});
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(drive().file(id)->parents, QStringList{target});
    EXPECT_EQ(drive().file(id)->name, QStringLiteral("moved.pdf"));
    EXPECT_TRUE(drive().childIds(a).isEmpty());

    // A new spreadsheet starts at the top of My Drive; "root" names that parent in a move.
    const HttpAnswer created = post("/v4/spreadsheets", json{{"properties", {{"title", "Cashbook"}}}});
    const QString sheet = str(created.json()["spreadsheetId"]);
    EXPECT_EQ(drive().file(sheet)->parents, QStringList{drive().rootId()});
    // The stored parent is the real root id, so "root" must be resolved before it is removed;
    // otherwise the sheet would end up with two parents.
    reply = patch("/drive/v3/files/" + sheet.toUtf8() + "?addParents=" + a.toUtf8() + "&removeParents=root", json::object());
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(drive().file(sheet)->parents, QStringList{a});

    // An unknown target leaves the file where it was; parents cannot be written directly.
    EXPECT_EQ(patch("/drive/v3/files/" + id.toUtf8() + "?addParents=nowhere&removeParents=" + target.toUtf8(), json::object()).status, 404);
    EXPECT_EQ(patch("/drive/v3/files/" + id.toUtf8(), json{{"parents", {a.toStdString()}}}).status, 403);
    // Checked after both refusals: the removal in the first one must not take effect when its new
    // parent is unknown.
    EXPECT_EQ(drive().file(id)->parents, QStringList{target});
}

TEST_F(FakeDriveTest, TrashedFilesLeaveListingsButStayReadable)
{
    const QString f = drive().addFolder(QStringLiteral("Inbox"));
    const QString sub = drive().addFolder(QStringLiteral("Sub"), f);
    const QString file = drive().addFile(QStringLiteral("a.pdf"), f, QStringLiteral("application/pdf"));
    // This file is never trashed itself. It counts as trashed because its folder is, which the
    // second listing and isTrashed check.
    const QString nested = drive().addFile(QStringLiteral("n.pdf"), sub, QStringLiteral("application/pdf"));

    ASSERT_EQ(patch("/drive/v3/files/" + file.toUtf8(), json{{"trashed", true}}).status, 200);
    ASSERT_EQ(patch("/drive/v3/files/" + sub.toUtf8(), json{{"trashed", true}}).status, 200);
    EXPECT_TRUE(list("'" + f + "' in parents and trashed = false")["files"].empty());
    EXPECT_TRUE(list("'" + sub + "' in parents and trashed = false")["files"].empty());
    EXPECT_TRUE(drive().isTrashed(nested));

    // Reading by id still works for a trashed file, and the flag tells the caller about its state.
    const json meta = get("/drive/v3/files/" + file.toUtf8() + "?fields=name,trashed").json();
    EXPECT_EQ(meta["trashed"], true);
    EXPECT_EQ(meta["name"], "a.pdf");
}

TEST_F(FakeDriveTest, AppPropertiesWritesChangeOnlyTheListedKeys)
{
    const QString id = drive().addFile(QStringLiteral("Reference Lists"), QStringLiteral("root"), sheetType, {},
                                       {{QStringLiteral("pqrpReferenceLists"), QStringLiteral("true")},
                                        {QStringLiteral("pqrpLogbookUnit"), QStringLiteral("miles")}});
    // A null value deletes its key, a new key is added, and a key that is not named stays as it
    // was.
    const HttpAnswer reply = patch("/drive/v3/files/" + id.toUtf8(),
                                  json{{"appProperties", {{"pqrpCurrency", "£"}, {"pqrpLogbookUnit", nullptr}}}});
    ASSERT_EQ(reply.status, 200);
    const std::map<QString, QString> expected{{QStringLiteral("pqrpReferenceLists"), QStringLiteral("true")},
                                              {QStringLiteral("pqrpCurrency"), QStringLiteral("£")}};
    EXPECT_EQ(drive().file(id)->appProperties, expected);
    const json read = get("/drive/v3/files/" + id.toUtf8() + "?fields=appProperties").json();
    EXPECT_EQ(read, json::parse(R"({"appProperties":{"pqrpCurrency":"£","pqrpReferenceLists":"true"}})"));
    // A non-text value, or a key and value over 124 bytes of UTF-8, is refused and changes nothing.
    EXPECT_EQ(patch("/drive/v3/files/" + id.toUtf8(), json{{"appProperties", {{"pqrpTaxRate", 15.0}}}}).status, 400);
    const std::string fits(124 - 12, 'k');                   // "pqefKeywords" is 12 bytes
    const std::string multiByte = std::string(108, 'k') + "éé"; // 12 + 108 + 4 = 124 bytes: fits
    // One byte too long: 12 + 113 = 125. The currency in the same request is valid, but the whole
    // patch must be refused, so it stays at £ in the check below.
    EXPECT_EQ(patch("/drive/v3/files/" + id.toUtf8(), json{{"appProperties", {{"pqefKeywords", fits + "k"}, {"pqrpCurrency", "$"}}}}).status, 400);
    EXPECT_EQ(drive().file(id)->appProperties, expected);
    EXPECT_EQ(patch("/drive/v3/files/" + id.toUtf8(), json{{"appProperties", {{"pqefKeywords", fits}}}}).status, 200);
    EXPECT_EQ(patch("/drive/v3/files/" + id.toUtf8(), json{{"appProperties", {{"pqefKeywords", multiByte}}}}).status, 200);
    // The last letter takes two bytes, so this is 12 + 111 + 2 = 125 bytes and refused, although
    // it is only 124 characters. Counting characters would let it through.
    EXPECT_EQ(patch("/drive/v3/files/" + id.toUtf8(), json{{"appProperties", {{"pqefKeywords", std::string(111, 'k') + "é"}}}}).status, 400);
}

TEST_F(FakeDriveTest, UnknownIdsAnswerNotFoundWithAGoogleErrorBody)
{
    // Pairs of method and path. The last one is a listing: an unknown parent in the query is an
    // error and not an empty result.
    const QByteArray paths[][2] = {
        {"GET", "/drive/v3/files/missing?fields=name&supportsAllDrives=true"},
        {"GET", "/drive/v3/files/missing?alt=media"},
        {"PATCH", "/drive/v3/files/missing"},
        {"GET", "/drive/v3/files/missing/export?mimeType=text%2Fcsv"},
        {"GET", "/drive/v3/files/missing/permissions"},
        {"PATCH", "/upload/drive/v3/files/missing?uploadType=media"},
        {"GET", "/v4/spreadsheets/missing"},
        {"GET", "/drive/v3/files?q=" + encoded(QStringLiteral("'missing' in parents and trashed = false")) + "&fields=files(id)"},
    };
    for (const auto &p : paths) {
        // A patch gets an empty JSON object, so that it fails because of the unknown id and not
        // because of a missing body.
        const HttpAnswer reply = send(p[0], p[1], p[0] == "PATCH" ? QByteArray("{}") : QByteArray());
        EXPECT_EQ(reply.status, 404) << p[1].toStdString();
        EXPECT_EQ(reply.json()["error"]["code"], 404) << p[1].toStdString();
        EXPECT_FALSE(reply.json()["error"]["message"].get<std::string>().empty());
    }
}

TEST_F(FakeDriveTest, PermissionsListCreateAndDelete)
{
    const QString folder = drive().addFolder(QStringLiteral("Processed Receipts"));
    const QByteArray base = "/drive/v3/files/" + folder.toUtf8() + "/permissions";
    // A new folder already has one permission, that of its owner, and the mask cuts the entry down
    // to its type.
    EXPECT_EQ(get(base + "?fields=" + encoded(QStringLiteral("permissions(type)"))).json(),
              json::parse(R"({"permissions":[{"type":"user"}]})"));

    HttpAnswer reply = post(base, json{{"type", "anyone"}, {"role", "reader"}});
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(get(base + "?fields=" + encoded(QStringLiteral("permissions(type,role)"))).json(),
              json::parse(R"({"permissions":[{"type":"user","role":"owner"},{"type":"anyone","role":"reader"}]})"));
    const json listed = get(base + "?fields=" + encoded(QStringLiteral("permissions(id,type)"))).json();
    // The owner stays first and the new permission is appended, so index 1 is the link permission.
    const std::string anyoneId = listed["permissions"][1]["id"];

    reply = send("DELETE", base + "/" + QByteArray::fromStdString(anyoneId));
    EXPECT_EQ(reply.status, 204);
    EXPECT_EQ(drive().file(folder)->permissions.size(), 1);
    // Deleting the same permission again answers 404, so a client that repeats a delete has to
    // expect that.
    EXPECT_EQ(send("DELETE", base + "/" + QByteArray::fromStdString(anyoneId)).status, 404);
    EXPECT_EQ(post(base, json{{"type", "anyone"}, {"role", "emperor"}}).status, 400);

    // Two link permissions (seeded): deleting the first leaves the second.
    const QString first = drive().addPermission(folder, QStringLiteral("anyone"), QStringLiteral("reader"));
    // Both have the type "anyone", so their ids must differ and the delete must go by id; removing
    // by type would take both.
    const QString second = drive().addPermission(folder, QStringLiteral("anyone"), QStringLiteral("writer"));
    EXPECT_EQ(send("DELETE", base + "/" + first.toUtf8()).status, 204);
    ASSERT_EQ(drive().file(folder)->permissions.size(), 2);
    // The owner is still at index 0, and the permission that was not deleted follows it.
    EXPECT_EQ(drive().file(folder)->permissions[1].id, second);
}

TEST_F(FakeDriveTest, OnlyLiveAccessTokensWithAFileScopeAreAccepted)
{
    // From here on a bearer counts only if the OAuth fake issued it, so each token below has to be
    // fetched first.
    cloud.setAcceptAnyGoogleToken(false);
    const QString sheet = sheets().addSpreadsheet(QStringLiteral("Cashbook"));
    // Seeds a refresh token with the given scope and trades it at the token endpoint for an access
    // token, as a client would. The scope given here is what decides later whether the file routes
    // answer.
    auto accessToken = [this](const QString &refreshToken, const QString &scope) {
        cloud.oauth().seedRefreshToken(refreshToken, fake::GoogleAccount::defaultAccount(), scope);
        const QByteArray form = "grant_type=refresh_token&refresh_token=" + encoded(refreshToken) + "&client_id="
                                + encoded(cloud.oauth().clientId()) + "&client_secret=" + encoded(cloud.oauth().clientSecret());
        const HttpAnswer reply = send("POST", "/o/oauth2/token", form, "application/x-www-form-urlencoded", false);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return QByteArray::fromStdString(reply.json()["access_token"].get<std::string>());
    };
    const QByteArray list = "/drive/v3/files?q=trashed%20%3D%20false";
    const QByteArray spreadsheet = "/v4/spreadsheets/" + sheet.toUtf8();

    // 401 means that the caller is not known, whether the bearer is missing or was never issued.
    EXPECT_EQ(send("GET", list, {}, {}, false).status, 401);
    EXPECT_EQ(get(list).status, 401); // a bearer the OAuth fake never issued
    EXPECT_EQ(get(spreadsheet).status, 401);

    // The fixture sends this value with the requests that follow, so assigning it changes who is
    // asking.
    bearer = accessToken(QStringLiteral("rt-app"), fake::FakeGoogleOAuth::appScope);
    EXPECT_EQ(get(list).status, 200);
    EXPECT_EQ(get(spreadsheet).status, 200);

    // This token is live but covers no files, so the answer is 403 and not 401: a client should
    // not try to mend it by refreshing.
    bearer = accessToken(QStringLiteral("rt-narrow"), QStringLiteral("openid email"));
    EXPECT_EQ(get(list).status, 403);
    EXPECT_EQ(get(spreadsheet).status, 403);
}

TEST_F(FakeDriveTest, InjectedFaultsAndTheJournalCoverDriveRoutes)
{
    const QString f = drive().addFolder(QStringLiteral("Inbox"));
    fake::Fault fault;
    fault.kind = fake::Fault::Kind::Status;
    fault.status = 403;
    // The fault is used up by the first matching request. The upload is refused once, and the same
    // upload then succeeds.
    cloud.server().addFault("POST", QStringLiteral("/upload/drive/v3/files"), fault);
    // The body is kept in a variable so that both attempts send the same bytes and the record can
    // be compared with them.
    const QByteArray body = "--b\r\nContent-Type: application/json\r\n\r\n{\"name\":\"x\",\"parents\":[\"" + f.toUtf8()
                            + "\"]}\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b--";
    EXPECT_EQ(send("POST", "/upload/drive/v3/files?uploadType=multipart", body, "multipart/related; boundary=b").status, 403);
    // The faulted request must not reach the drive: a file stored here would make two after the
    // retry.
    EXPECT_TRUE(drive().childIds(f).isEmpty());
    EXPECT_EQ(send("POST", "/upload/drive/v3/files?uploadType=multipart", body, "multipart/related; boundary=b").status, 200);
    EXPECT_EQ(drive().childIds(f).size(), 1);
    const auto uploads = cloud.server().requestsTo(QStringLiteral("/upload/drive/v3/files"), "POST");
    // The refused attempt is recorded too, and the body is kept byte for byte, framing included.
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[1].body, body);
}

} // namespace
} // namespace pq::test
