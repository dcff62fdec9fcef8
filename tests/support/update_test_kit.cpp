#include "update_test_kit.h"

#include "services/app_update/app_update_manifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pq::test {

QSslConfiguration TestCertificate::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

QSslConfiguration TestCertificate::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({certificate});
    return configuration;
}

TestCertificate makeTestCertificate(const QString &folder)
{
    const QString keyPath = QDir(folder).filePath(QStringLiteral("server-key.pem"));
    const QString certificatePath = QDir(folder).filePath(QStringLiteral("server-cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath, QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return {};
    QFile keyFile(keyPath);
    QFile certificateFile(certificatePath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly))
        return {};
    TestCertificate made;
    made.certificate = QSslCertificate(certificateFile.readAll(), QSsl::Pem);
    made.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    return made;
}

struct UpdateSigningKey::Key
{
    EVP_PKEY *key = nullptr;
};

UpdateSigningKey::UpdateSigningKey() : _key(std::make_unique<Key>())
{
    _key->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
}

UpdateSigningKey::~UpdateSigningKey()
{
    EVP_PKEY_free(_key->key);
}

QByteArray UpdateSigningKey::publicKey() const
{
    QByteArray raw(32, '\0');
    std::size_t length = 32;
    EVP_PKEY_get_raw_public_key(_key->key, reinterpret_cast<unsigned char *>(raw.data()), &length);
    return raw;
}

QByteArray UpdateSigningKey::sign(const QByteArray &message) const
{
    QByteArray signature(64, '\0');
    std::size_t length = 64;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, _key->key);
    EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                   reinterpret_cast<const unsigned char *>(message.constData()), std::size_t(message.size()));
    EVP_MD_CTX_free(context);
    return signature;
}

QByteArray signedManifest(const UpdateSigningKey &key, const QString &commit, const QString &version,
                          const QString &zipUrl, const QByteArray &archive)
{
    const QByteArray sha256 = QCryptographicHash::hash(archive, QCryptographicHash::Sha256);
    QJsonObject manifest;
    manifest.insert(QStringLiteral("buildCommit"), commit);
    manifest.insert(QStringLiteral("versionLabel"), version);
    manifest.insert(QStringLiteral("zipUrl"), zipUrl);
    manifest.insert(QStringLiteral("sha256"), QString::fromLatin1(sha256.toHex()));
    manifest.insert(QStringLiteral("signature"),
                    QString::fromLatin1(key.sign(appUpdateStatement(commit, version, sha256)).toBase64()));
    return QJsonDocument(manifest).toJson(QJsonDocument::Compact);
}

QList<ZipEntry> bundleEntries(const QString &bundleName, const QByteArray &tag)
{
    const QString b = bundleName + QLatin1Char('/');
    return {ZipEntry::folder(bundleName),
            ZipEntry::file(b + QStringLiteral(".plumquill-bundle"), bundleName.toUtf8() + '\n'),
            ZipEntry::folder(b + QStringLiteral("usr")),
            ZipEntry::folder(b + QStringLiteral("usr/bin")),
            ZipEntry::file(b + QStringLiteral("usr/bin/Plumquill"), "#!/bin/sh\nexit 0\n", 0755),
            ZipEntry::folder(b + QStringLiteral("usr/lib")),
            ZipEntry::file(b + QStringLiteral("usr/lib/libApp.so"), "library " + tag),
            ZipEntry::link(b + QStringLiteral("usr/lib/libApp.so.1"), "libApp.so")};
}

void writeEntries(const QString &folder, const QList<ZipEntry> &entries)
{
    for (const ZipEntry &entry : entries) {
        const QString path = QDir(folder).filePath(entry.name);
        const quint32 kind = entry.mode & 0170000u;
        if (kind == 040000u) {
            QDir().mkpath(path);
            continue;
        }
        QDir().mkpath(QFileInfo(path).path());
        if (kind == 0120000u) {
            QFile::link(QString::fromUtf8(entry.data), path);
            continue;
        }
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(entry.data);
        file.close();
        ::chmod(QFile::encodeName(path).constData(), entry.mode & 07777u);
    }
}

QMap<QString, QByteArray> treeSnapshot(const QString &root)
{
    QMap<QString, QByteArray> snapshot;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        QByteArray value = QByteArray::number(info.st_mode, 8) + ' ';
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            value += QByteArray(target, int(std::max<ssize_t>(length, 0)));
        } else if (S_ISREG(info.st_mode)) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            value += file.readAll();
        }
        snapshot.insert(QDir(root).relativeFilePath(path), value);
    }
    return snapshot;
}

UpdateSite::UpdateSite(const QString &folder) : certificate(makeTestCertificate(folder))
{
    if (!certificate.isValid())
        return;
    server.useTls(certificate.serverConfiguration());
    server.setHandler([this](const fake::FakeRequest &request) {
        const auto it = routes.constFind(request.path);
        if (it == routes.constEnd())
            return fake::FakeResponse::json(404, "{}");
        return *it;
    });
    server.listen();
}

AppUpdateSettings UpdateSite::settings(const QString &ownCommit) const
{
    AppUpdateSettings settings;
    settings.manifestUrl = QUrl(url(QStringLiteral("/version.json")));
    settings.ownCommit = ownCommit;
    settings.publicKey = key.publicKey();
    settings.downloadPage = QUrl(QStringLiteral("https://plumquill.app/download"));
    return settings;
}

void UpdateSite::publish(const QString &commit, const QByteArray &archive)
{
    fake::FakeResponse zip;
    zip.contentType = "application/zip";
    zip.body = archive;
    routes.insert(QStringLiteral("/Plumquill.zip"), zip);
    routes.insert(QStringLiteral("/version.json"),
                  fake::FakeResponse::json(200, signedManifest(key, commit, QStringLiteral("1.0.1+3"),
                                                               url(QStringLiteral("/Plumquill.zip")), archive)));
}

} // namespace pq::test
