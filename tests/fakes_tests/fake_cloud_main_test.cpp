/*
 * Runs the fake-cloud executable as a separate process and checks it from outside: its arguments,
 * stdout, exit code, journal file and loopback HTTP answers. The tests that expect a running
 * server read the base URL from its stdout and build their requests on it. Reading that line is
 * also what waits for the server to start, so it has to come before the first request. The last
 * test waits for the process to exit instead, because refused arguments must end it with code 2
 * and an empty stdout.
 */
#include "fake_http.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace pq::test {

namespace {
// Runs the fake-cloud executable for one test and stops it afterwards.
class FakeCloudProcess
{
public:
    explicit FakeCloudProcess(QStringList arguments)
    {
        _process.setProgram(QStringLiteral(PLUMQUILL_FAKE_CLOUD_EXECUTABLE));
        _process.setArguments(arguments);
        // start() returns before the program is running; a launch that fails shows up later as an
        // empty base URL.
        _process.start();
    }
    ~FakeCloudProcess()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            // The process gets five seconds to end by itself after terminate(), and is killed only
            // if it is still there.
            if (!_process.waitForFinished(5000))
                _process.kill();
        }
    }
    // The first line on stdout: the base URL.
    QString baseUrl()
    {
        // One read may deliver only part of a line, so the loop goes on until a newline has
        // arrived. It also ends when ten seconds pass without output or the process exits, and the
        // result may then be empty.
        while (!_process.canReadLine() && _process.waitForReadyRead(10000)) {
        }
        return QString::fromUtf8(_process.readLine()).trimmed();
    }
    QProcess &process() { return _process; }

private:
    QProcess _process;
};

QString field(const HttpAnswer &answer, const char *name)
{
    return str(answer.json(), name);
}
} // namespace

TEST(FakeCloudExecutable, StartsOnAFreePortPrintsItsUrlAndAnswersDiscovery)
{
    FakeCloudProcess fake({"--port", "0"});
    const QString base = fake.baseUrl();
    // Port 0 lets the system pick a free port. The pattern wants a first digit of 1 to 9, so
    // printing the requested 0 instead of the real port fails here.
    ASSERT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:[1-9][0-9]*$").match(base).hasMatch()) << base.toStdString();

    FakeHttp http;
    const HttpAnswer discovery = http.get(QUrl(base + fake::FakeGoogleOAuth::discoveryPath));
    ASSERT_EQ(discovery.status, 200);
    EXPECT_EQ(field(discovery, "issuer"), base);
    EXPECT_EQ(field(discovery, "token_endpoint"), base + fake::FakeGoogleOAuth::tokenPath);

    // The default seed: a signed-in user with a stored Google refresh token, a backend
    // session and no project yet.
    QUrlQuery refresh;
    refresh.addQueryItem("grant_type", "refresh_token");
    // The slashes in the token are percent-encoded before they go into the form: "1//fake" is
    // added as "1%2F%2Ffake".
    refresh.addQueryItem("refresh_token", QUrl::toPercentEncoding("1//fake-seeded-google-refresh-token"));
    refresh.addQueryItem("client_id", "fake-client.apps.googleusercontent.com");
    refresh.addQueryItem("client_secret", "fake-client-secret");
    EXPECT_FALSE(field(http.postForm(QUrl(base + fake::FakeGoogleOAuth::tokenPath), refresh), "access_token").isEmpty());

    QUrlQuery session;
    session.addQueryItem("grant_type", "refresh_token");
    session.addQueryItem("refresh_token", "fake-seeded-backend-refresh-token");
    const HttpAnswer idToken = http.postForm(QUrl(base + "/v1/token?key=fake-api-key"), session);
    ASSERT_EQ(idToken.status, 200);
    const QString uid = field(idToken, "user_id");
    // The user id is computed from the Google account's sub, so the test can work out the same id
    // without asking the process.
    EXPECT_EQ(uid, fake::FakeBackend::uidFor(fake::GoogleAccount::defaultAccount().sub));
    const HttpAnswer workspace =
        http.get(QUrl(base + "/v1/projects/fake-project/databases/(default)/documents/activeWorkspace/" + uid),
                 field(idToken, "id_token").toLatin1());
    // The bearer belongs to the signed-in user, so 404 here means that the workspace document does
    // not exist.
    EXPECT_EQ(workspace.status, 404);
}

TEST(FakeCloudExecutable, SeedFileChoosesTheUserWorkspaceAndFunctions)
{
    QTemporaryDir dir;
    QFile seed(dir.filePath("seed.json"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write(R"({"googleAccount":{"sub":"42","email":"lin@example.com","name":"Lin"},
                   "backendRefreshToken":"my-session","activeWorkspace":null,
                   "functions":{"getInboundReceiptAddress":{"result":{"token":"lin-7"}},
                                "suggestItems":{"error":{"status":"INTERNAL","message":"down"}}}})");
    // Closing flushes the buffered JSON to disk; the process started next must find the whole
    // file.
    seed.close();
    FakeCloudProcess fake({"--port", "0", "--seed", seed.fileName()});
    const QString base = fake.baseUrl();
    ASSERT_FALSE(base.isEmpty());

    FakeHttp http;
    QUrlQuery session;
    session.addQueryItem("grant_type", "refresh_token");
    session.addQueryItem("refresh_token", "my-session");
    const HttpAnswer idToken = http.postForm(QUrl(base + "/v1/token?key=fake-api-key"), session);
    ASSERT_EQ(idToken.status, 200);
    const QString uid = field(idToken, "user_id");
    EXPECT_EQ(uid, fake::FakeBackend::uidFor("42"));
    const QByteArray bearer = field(idToken, "id_token").toLatin1();
    EXPECT_EQ(http.get(QUrl(base + "/v1/projects/fake-project/databases/(default)/documents/activeWorkspace/" + uid), bearer)
                  .status,
              404);
    // A callable takes its argument under "data" and answers under "result", here with the seeded
    // object unchanged.
    EXPECT_EQ(http.postJson(QUrl(base + "/functions/getInboundReceiptAddress"), Json{{"data", nullptr}}, bearer).json(),
              (Json{{"result", {{"token", "lin-7"}}}}));
    // The seeded error status INTERNAL arrives as HTTP 500.
    EXPECT_EQ(http.postJson(QUrl(base + "/functions/suggestItems"), Json{{"data", nullptr}}, bearer).status, 500);
}

// The debugging aids: every answered request as a JSON line in the journal file, held back by
// the asked delay, and the read-only state of Drive and Sheets on its own path.
TEST(FakeCloudExecutable, JournalFileDelayAndStateDump)
{
    QTemporaryDir dir;
    const QString journalPath = dir.filePath("journal.jsonl");
    FakeCloudProcess fake({"--port", "0", "--journal", journalPath, "--delay-ms", "40"});
    const QString base = fake.baseUrl();
    ASSERT_FALSE(base.isEmpty());

    FakeHttp http;
    QUrlQuery refresh;
    refresh.addQueryItem("grant_type", "refresh_token");
    refresh.addQueryItem("refresh_token", QUrl::toPercentEncoding("1//fake-seeded-google-refresh-token"));
    refresh.addQueryItem("client_id", "fake-client.apps.googleusercontent.com");
    refresh.addQueryItem("client_secret", "fake-client-secret");
    const QByteArray token = field(http.postForm(QUrl(base + fake::FakeGoogleOAuth::tokenPath), refresh), "access_token").toLatin1();
    ASSERT_FALSE(token.isEmpty());
    const HttpAnswer created = http.postJson(
        QUrl(base + "/drive/v3/files"), Json{{"name", "Books"}, {"mimeType", fake::FakeDrive::folderMimeType}}, token);
    ASSERT_EQ(created.status, 200);
    const QString folderId = field(created, "id");

    const HttpAnswer state = http.get(QUrl(base + fake::FakeCloud::statePath));
    ASSERT_EQ(state.status, 200);
    const Json files = state.json()["files"];
    // The new folder is searched for by id, so other entries in the dump and their order do not
    // matter.
    ASSERT_TRUE(std::any_of(files.begin(), files.end(), [&](const Json &f) {
        return f["id"] == folderId.toStdString() && f["name"] == "Books" && !f["trashed"].get<bool>();
    })) << files.dump();
    EXPECT_TRUE(state.json()["spreadsheets"].is_array());
    // The state path refuses POST with 405.
    EXPECT_EQ(http.postJson(QUrl(base + fake::FakeCloud::statePath), Json::object()).status, 405);

    QFile journal(journalPath);
    // The journal is read while the process is still running, so each line must have reached the
    // file already, not only at exit.
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    QList<Json> lines;
    for (const QByteArray &line : journal.readAll().split('\n')) {
        // Splitting text that ends in a newline leaves an empty last piece, which is not valid
        // JSON.
        if (!line.isEmpty())
            lines << Json::parse(line.toStdString());
    }
    // The token refresh and the folder creation; the state reads are not journalled.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1]["method"], "POST");
    EXPECT_EQ(lines[1]["path"], "/drive/v3/files");
    EXPECT_EQ(lines[1]["status"], 200);
    EXPECT_NE(lines[1]["body"].get<std::string>().find("Books"), std::string::npos);
    for (const Json &line : lines)
        EXPECT_GE(line["answeredMs"].get<qint64>() - line["receivedMs"].get<qint64>(), 40) << line.dump();
}

TEST(FakeCloudExecutable, RefusesABadPortOrSeed)
{
    QTemporaryDir dir;
    QFile seed(dir.filePath("seed.json"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("[1,2]");
    seed.close();
    // In turn: a port above 65535, a seed that is an array and not an object, a seed file that
    // does not exist, a negative delay, and a journal in a missing directory.
    for (const QStringList &args : {QStringList{"--port", "70000"}, QStringList{"--port", "0", "--seed", seed.fileName()},
                                    QStringList{"--port", "0", "--seed", dir.filePath("missing.json")},
                                    QStringList{"--port", "0", "--delay-ms", "-5"},
                                    QStringList{"--port", "0", "--journal", dir.filePath("no/such/dir/journal")}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        FakeCloudProcess fake(args);
        // A process that accepted the arguments would keep serving, so this wait would time out
        // and fail the test.
        ASSERT_TRUE(fake.process().waitForFinished(10000));
        EXPECT_EQ(fake.process().exitCode(), 2);
        EXPECT_TRUE(fake.process().readAllStandardOutput().isEmpty());
    }
}

} // namespace pq::test
