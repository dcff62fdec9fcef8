// fake-cloud: serves the loopback fake cloud on 127.0.0.1 so the real app can run against it.
//   fake-cloud --port N [--seed FILE]
// Prints the base URL as the first line on stdout; the seeded identities go to stderr.
//
// The seed file is JSON; every member is optional:
//   {
//     "googleAccount": {"sub": "…", "email": "…", "name": "…"},
//     "googleRefreshToken": "…",       // accepted as if an earlier sign-in had issued it
//     "backendRefreshToken": "…",      // the backend session of that account
//     "activeWorkspace": {"rootFolderId": "…"},  // null: no document
//     "acceptAnyGoogleToken": false,
//     "functions": {"<name>": {"result": …} | {"error": {"status": "…", "message": "…"}}}
//   }
#include "fake_backend.h"
#include "fake_cloud.h"
#include "fake_error_reporting.h"
#include "fake_google_oauth.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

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

// The signed-in user of the seed: Google's refresh token, the backend session and the
// active-workspace document; plus canned answers of callable functions.
void applyIdentitySeed(FakeCloud &cloud, const Json &seed)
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

    const Json workspace = seed.value("activeWorkspace", Json{{"rootFolderId", "fake-root-folder"}});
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
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fake-cloud"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves the loopback fake cloud on 127.0.0.1."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("seed"), QStringLiteral("JSON file with the state to start from."),
                      QStringLiteral("FILE")});
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
    if (!ok || port > 65535) {
        say(stderr, QStringLiteral("fake-cloud: --port takes a number from 0 to 65535"));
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
        applyIdentitySeed(cloud, seed);
    } catch (const nlohmann::json::exception &e) {
        say(stderr, QStringLiteral("fake-cloud: bad seed: %1").arg(QString::fromUtf8(e.what())));
        return 2;
    }
    say(stdout, cloud.baseUrl());
    return app.exec();
}
