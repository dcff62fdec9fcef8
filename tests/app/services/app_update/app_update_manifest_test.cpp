// The signed statement: a signature holds only for the commit, version and hash it was made
// over, and only with the update key.
#include "services/app_update/app_update_manifest.h"

#include "update_test_kit.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace pq {
namespace {

TEST(AppUpdateManifest, TheSignatureBindsCommitVersionAndHash)
{
    test::UpdateSigningKey key;
    AppUpdateInfo info;
    info.buildCommit = test::newerTestCommit;
    info.versionLabel = QStringLiteral("1.0.1+3");
    info.sha256 = QCryptographicHash::hash("archive", QCryptographicHash::Sha256);
    info.signature = key.sign(appUpdateStatement(info.buildCommit, info.versionLabel, info.sha256));
    EXPECT_TRUE(hasValidAppUpdateSignature(info, key.publicKey()));

    const struct
    {
        const char *what;
        std::function<void(AppUpdateInfo &)> change;
    } cases[] = {
        {"other commit", [](AppUpdateInfo &i) { i.buildCommit = test::ownTestCommit; }},
        {"other version", [](AppUpdateInfo &i) { i.versionLabel = QStringLiteral("1.0.1+4"); }},
        {"other hash", [](AppUpdateInfo &i) { i.sha256 = QCryptographicHash::hash("other", QCryptographicHash::Sha256); }},
        {"no hash", [](AppUpdateInfo &i) { i.sha256.clear(); }},
        {"no signature", [](AppUpdateInfo &i) { i.signature.clear(); }},
        {"flipped signature bit", [](AppUpdateInfo &i) { i.signature[10] = char(i.signature[10] ^ 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        AppUpdateInfo changed = info;
        c.change(changed);
        EXPECT_FALSE(hasValidAppUpdateSignature(changed, key.publicKey()));
    }
    test::UpdateSigningKey other;
    EXPECT_FALSE(hasValidAppUpdateSignature(info, other.publicKey()));
    EXPECT_FALSE(hasValidAppUpdateSignature(info, QByteArray()));
}

TEST(AppUpdateManifest, UpdatesNeedAKnownCommitAKeyAndAnHttpsManifest)
{
    AppUpdateSettings settings;
    settings.manifestUrl = QUrl(QStringLiteral("https://updates.example/version.json"));
    settings.ownCommit = test::ownTestCommit;
    settings.publicKey = QByteArray(32, 'k');
    EXPECT_TRUE(settings.updatesPossible());
    for (const QString &commit : {QStringLiteral("unknown"), QString(), QStringLiteral("0123456"),
                                  QStringLiteral("g123456789abcdef0123456789abcdef01234567")}) {
        AppUpdateSettings changed = settings;
        changed.ownCommit = commit;
        EXPECT_FALSE(changed.updatesPossible()) << commit.toStdString();
    }
    AppUpdateSettings http = settings;
    http.manifestUrl = QUrl(QStringLiteral("http://updates.example/version.json"));
    EXPECT_FALSE(http.updatesPossible());
    AppUpdateSettings noKey = settings;
    noKey.publicKey.clear();
    EXPECT_FALSE(noKey.updatesPossible());
}

} // namespace
} // namespace pq
