// fake-cloud: serves the loopback fake cloud on 127.0.0.1 so the real app can run against it.
//   fake-cloud --port N [--seed FILE] [--store-app-session] [--journal FILE] [--delay-ms N]
// Prints the base URL as the first line on stdout; the seeded identities go to stderr.
// --journal appends one JSON line per answered request (method, path, query, status, arrival
// and answer times in ms, small JSON bodies) to FILE. --delay-ms holds every answer back that
// long, as a distant server would. GET <base URL>/fake/state shows the files, their properties
// and the spreadsheets' rows (read-only).
// --store-app-session writes the seeded user's sign-in into the keychain of the current desktop
// session, where the app looks for it, so the app starts signed in. Run it only in a throwaway
// session (scripts/run-against-fake-cloud.sh starts one): it replaces the app's stored sign-in.
//
// The seed file is JSON; every member is optional:
//   {
//     "googleAccount": {"sub": "…", "email": "…", "name": "…"},
//     "googleRefreshToken": "…",       // accepted as if an earlier sign-in had issued it
//     "backendRefreshToken": "…",      // the backend session of that account
//     "activeWorkspace": {"rootFolderId": "…"},  // null or absent: no document
//     "acceptAnyGoogleToken": false,
//     "functions": {"<name>": {"result": …} | {"error": {"status": "…", "message": "…"}}},
//     "project": {                     // set up by the app's own bootstrap, made the active one
//       "folderName": "…",             // the project folder in My Drive
//       "region": {…},                 // members of the region settings; the rest default
//       "categories": ["…"],
//       "inboxReceipts": ["harbourHardware" | "metroFuel"]  // rendered as PNG photos into the inbox
//     }
//   }
#include "app/services/ocr/receipt_images.h"
#include "fake_backend.h"
#include "fake_cloud.h"
#include "fake_drive.h"
#include "fake_error_reporting.h"
#include "fake_google_oauth.h"

#include "base/clock.h"
#include "base/error_info.h"
#include "platform/keychain_store.h"
#include "services/backend/backend_auth_client.h"
#include "services/diagnostics/diagnostic_log.h"
#include "services/google/authenticated_http_client.h"
#include "services/google/google_auth_service.h"
#include "services/google/google_drive_service.h"
#include "services/google/google_sheets_service.h"
#include "services/workspace/app_bootstrap_service.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>

#include <cstdio>

using namespace pq::fake;

namespace {

QString text(const Json &object, const char *key, const QString &fallback)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : fallback;
}

void say(FILE *stream, const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stream);
    std::fflush(stream);
}

struct SeededUser
{
    GoogleAccount account;
    QString googleRefreshToken;
    BackendSession session;
};

// Runs a task to its end on this thread's event loop (the fake answers on the same loop).
template<typename T>
T runToEnd(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<> running = runner();
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

QCoro::Task<bool> finished(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// The seeding's lines go to stderr with the identities.
class StderrLog final : public pq::DiagnosticLog
{
public:
    void log(const QString &line) override { say(stderr, QStringLiteral("seed: ") + line); }
    QCoro::Task<QString> readAll() override { co_return QString(); }
    QCoro::Task<> clear() override { co_return; }
    QCoro::Task<bool> download() override { co_return false; }
};

QCoro::Task<QString> anyAccessToken()
{
    co_return QStringLiteral("fake-seeding-access-token");
}

// A project as the set-up wizard leaves it, made by the app's own bootstrap over the fake's
// HTTP endpoints, with rendered receipt photos waiting in its inbox. Answers the root folder id.
QString seedProject(FakeCloud &cloud, const Json &project)
{
    // The seeding is not a signed-in app; the seed's own setting follows.
    cloud.setAcceptAnyGoogleToken(true);
    QNetworkAccessManager network;
    StderrLog log;
    const pq::AppConfig config = cloud.config();
    pq::AuthenticatedHttpClient http([] { return anyAccessToken(); }, network, pq::systemClock(),
                                     QList<QUrl>{config.googleApiBase, config.sheetsApiBase}, log);
    auto drive = std::make_shared<pq::GoogleDriveService>(http, config.googleApiBase, log);
    auto sheets = std::make_shared<pq::GoogleSheetsService>(http, config.sheetsApiBase);
    pq::AppBootstrapService bootstrap(drive, sheets, nullptr, nullptr, {}, log);

    Json region = pq::RegionConfig().toJson();
    const Json regionSeed = project.value("region", Json::object());
    for (const auto &[key, value] : regionSeed.items())
        region[key] = value;
    QStringList categories;
    const Json categorySeed = project.value("categories", Json::array());
    for (const Json &category : categorySeed)
        categories << QString::fromStdString(category.get<std::string>());

    const QString root = cloud.drive().addFolder(text(project, "folderName", QStringLiteral("Plumquill")));
    QMap<QString, double> noPercentages;
    const pq::RegionConfig regionConfig = pq::RegionConfig::fromJson(nlohmann::json::parse(region.dump()));
    const pq::AppWorkspace workspace = runToEnd(bootstrap.setUpNewRoot(root, noPercentages, categories, regionConfig));
    const QString inbox = workspace.subfolderId(pq::WorkspaceFolders::receiptsToBeProcessed).value_or(QString());

    const QMap<QString, QStringList> receipts{{QStringLiteral("harbourHardware"), pq::test::harbourHardwareLines()},
                                              {QStringLiteral("metroFuel"), pq::test::metroFuelLines()}};
    int number = 0;
    const Json receiptSeed = project.value("inboxReceipts", Json::array());
    for (const Json &name : receiptSeed) {
        const QString key = QString::fromStdString(name.get<std::string>());
        if (!receipts.contains(key))
            throw std::invalid_argument("unknown inbox receipt " + key.toStdString());
        const QImage page = pq::test::renderReceiptPage(receipts.value(key), QStringLiteral("DejaVu Sans"));
        cloud.drive().addFile(QStringLiteral("Scan %1.png").arg(++number), inbox, QStringLiteral("image/png"),
                              pq::test::encodeImage(page, "PNG"));
    }
    say(stderr, QStringLiteral("Project folder: %1 (%2 receipts waiting)").arg(root).arg(number));
    return root;
}

// The seeded user's sign-in, stored where the app keeps it.
void storeAppSession(const SeededUser &user)
{
    pq::SecretServiceKeychainStore keychain;
    nlohmann::json session;
    session["uid"] = user.session.uid.toStdString();
    session["email"] = user.account.email.toStdString();
    session["displayName"] = user.account.name.toStdString();
    session["refreshToken"] = user.session.refreshToken.toStdString();
    runToEnd(finished(keychain.write(pq::GoogleAuthService::refreshTokenKey, user.googleRefreshToken)));
    runToEnd(finished(keychain.write(pq::GoogleAuthService::refreshTokenAccountKey, user.account.sub)));
    runToEnd(finished(keychain.write(pq::BackendAuthClient::sessionKey, QString::fromStdString(session.dump()))));
    say(stderr, QStringLiteral("The app's keychain holds the sign-in of %1").arg(user.account.email));
}

// The signed-in user of the seed: Google's refresh token, the backend session and the
// active-workspace document; plus canned answers of callable functions.
SeededUser applyIdentitySeed(FakeCloud &cloud, const Json &seed)
{
    GoogleAccount account = GoogleAccount::defaultAccount();
    if (seed.contains("googleAccount")) {
        const Json &a = seed["googleAccount"];
        account = {text(a, "sub", account.sub), text(a, "email", account.email), text(a, "name", account.name)};
    }
    cloud.oauth().setAccount(account);

    const QString googleRefresh = text(seed, "googleRefreshToken", QStringLiteral("1//fake-seeded-google-refresh-token"));
    cloud.oauth().seedRefreshToken(googleRefresh, account);
    const QString backendRefresh = text(seed, "backendRefreshToken", QStringLiteral("fake-seeded-backend-refresh-token"));
    const BackendSession session = cloud.backend().createSession(account, backendRefresh);

    // A new user has no project: the app meets the set-up wizard, not a folder that is missing.
    Json workspace = seed.value("activeWorkspace", Json());
    if (seed.contains("project"))
        workspace = Json{{"rootFolderId", seedProject(cloud, seed["project"]).toStdString()}};
    if (workspace.is_object()) {
        Json fields;
        fields["rootFolderId"] = {{"stringValue", text(workspace, "rootFolderId", QStringLiteral("fake-root-folder")).toStdString()}};
        fields["updatedAt"] = {{"timestampValue", rfc3339(cloud.clock().now()).toStdString()}};
        cloud.backend().putDocument(QStringLiteral("activeWorkspace/") + session.uid, fields);
    }
    cloud.setAcceptAnyGoogleToken(seed.value("acceptAnyGoogleToken", false));

    const Json functions = seed.value("functions", Json::object());
    for (const auto &[name, answer] : functions.items()) {
        CallableOutcome outcome = CallableOutcome::ok(answer.value("result", Json()));
        if (answer.contains("error"))
            outcome = CallableOutcome::fail(text(answer["error"], "status", QStringLiteral("INTERNAL")),
                                            text(answer["error"], "message", QStringLiteral("Failed")),
                                            answer["error"].value("details", Json()));
        cloud.backend().setFunction(QString::fromStdString(name), [outcome](const CallableCall &) { return outcome; });
    }

    say(stderr, QStringLiteral("Google account: %1 <%2> (sub %3)").arg(account.name, account.email, account.sub));
    say(stderr, QStringLiteral("Google refresh token: %1").arg(googleRefresh));
    say(stderr, QStringLiteral("Backend uid: %1, refresh token: %2").arg(session.uid, backendRefresh));
    say(stderr, QStringLiteral("OAuth client: %1 / %2; backend API key: %3; project: %4; error-reporting DSN: %5")
                    .arg(cloud.oauth().clientId(), cloud.oauth().clientSecret(), cloud.backend().apiKey(),
                         cloud.backend().projectId(), cloud.errorReporting().dsn()));
    return {account, googleRefresh, session};
}

} // namespace

int main(int argc, char **argv)
{
    // Rendering the seeded receipts needs fonts, hence a GUI application; it never shows a window.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fake-cloud"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves the loopback fake cloud on 127.0.0.1."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("seed"), QStringLiteral("JSON file with the state to start from."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("store-app-session"),
                      QStringLiteral("Store the seeded user's sign-in in this desktop session's keychain for the app "
                                     "(replaces the app's stored sign-in: use a throwaway session).")});
    parser.addOption({QStringLiteral("journal"), QStringLiteral("Append every answered request to FILE as a JSON line."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("delay-ms"), QStringLiteral("Hold every answer back N milliseconds."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
    if (!ok || port > 65535) {
        say(stderr, QStringLiteral("fake-cloud: --port takes a number from 0 to 65535"));
        return 2;
    }
    const int delayMs = parser.value(QStringLiteral("delay-ms")).toInt(&ok);
    if (!ok || delayMs < 0 || delayMs > 60000) {
        say(stderr, QStringLiteral("fake-cloud: --delay-ms takes a number from 0 to 60000"));
        return 2;
    }
    Json seed = Json::object();
    if (parser.isSet(QStringLiteral("seed"))) {
        QFile file(parser.value(QStringLiteral("seed")));
        if (!file.open(QIODevice::ReadOnly)) {
            say(stderr, QStringLiteral("fake-cloud: cannot read the seed file %1").arg(file.fileName()));
            return 2;
        }
        seed = Json::parse(file.readAll().toStdString(), nullptr, false);
        if (!seed.is_object()) {
            say(stderr, QStringLiteral("fake-cloud: the seed file is not a JSON object"));
            return 2;
        }
    }

    FakeCloud cloud;
    if (cloud.start(quint16(port)) == 0) {
        say(stderr, QStringLiteral("fake-cloud: cannot listen on 127.0.0.1:%1").arg(port));
        return 1;
    }
    try {
        const SeededUser user = applyIdentitySeed(cloud, seed);
        if (parser.isSet(QStringLiteral("store-app-session")))
            storeAppSession(user);
    } catch (const nlohmann::json::exception &e) {
        say(stderr, QStringLiteral("fake-cloud: bad seed: %1").arg(QString::fromUtf8(e.what())));
        return 2;
    } catch (...) {
        say(stderr, QStringLiteral("fake-cloud: seeding failed: %1").arg(pq::ErrorInfo::current().rawText));
        return 2;
    }
    // The journal and the delay start after the seeding: they are about the app's requests.
    if (parser.isSet(QStringLiteral("journal"))
        && !cloud.server().setJournalFile(parser.value(QStringLiteral("journal")))) {
        say(stderr, QStringLiteral("fake-cloud: cannot write the journal file %1").arg(parser.value(QStringLiteral("journal"))));
        return 2;
    }
    cloud.server().setAnswerDelay(delayMs);
    say(stderr, QStringLiteral("State (read-only): %1%2").arg(cloud.baseUrl(), FakeCloud::statePath));
    say(stdout, cloud.baseUrl());
    return app.exec();
}
