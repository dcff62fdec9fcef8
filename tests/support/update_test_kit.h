#pragma once
// What the update tests share: a certificate for 127.0.0.1 made with the openssl program, an
// Ed25519 key made in the test, signed manifests, and bundle trees and archives.
#include "fakes/loopback_http_server.h"
#include "services/app_update/app_update_manifest.h"
#include "zip_writer.h"

#include <QByteArray>
#include <QMap>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

#include <memory>

namespace pq::test {

struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;

    bool isValid() const { return !certificate.isNull() && !key.isNull(); }
    // The server side: this certificate and its key.
    QSslConfiguration serverConfiguration() const;
    // The client side: trusts this certificate and nothing else.
    QSslConfiguration clientConfiguration() const;
};

// Made by "openssl req" in folder; invalid when the program failed.
TestCertificate makeTestCertificate(const QString &folder);

class UpdateSigningKey
{
public:
    UpdateSigningKey();
    ~UpdateSigningKey();
    UpdateSigningKey(const UpdateSigningKey &) = delete;
    UpdateSigningKey &operator=(const UpdateSigningKey &) = delete;

    QByteArray publicKey() const; // 32 raw bytes
    QByteArray sign(const QByteArray &message) const;

private:
    struct Key;
    std::unique_ptr<Key> _key;
};

// A manifest whose hash and signature fit archive; extra keys (or replacements) as JSON text.
QByteArray signedManifest(const UpdateSigningKey &key, const QString &commit, const QString &version,
                          const QString &zipUrl, const QByteArray &archive);

// The files of a bundle named bundleName: usr/bin/Plumquill, usr/lib/libApp.so holding tag, a
// relative link inside it, and the marker file.
QList<ZipEntry> bundleEntries(const QString &bundleName, const QByteArray &tag);
// Writes entries below folder as files, folders and links (with their modes).
void writeEntries(const QString &folder, const QList<ZipEntry> &entries);
// Every path below root with its kind, mode and content (a link's target): equal snapshots
// mean byte-identical trees.
QMap<QString, QByteArray> treeSnapshot(const QString &root);

// An https update site on 127.0.0.1 with a certificate made for the test: the manifest at
// /version.json, archives where the test puts them, 404 elsewhere.
class UpdateSite
{
public:
    explicit UpdateSite(const QString &folder);

    bool isReady() const { return certificate.isValid() && server.port() != 0; }
    QString url(const QString &path) const { return server.baseUrl() + path; }
    // Settings naming this site's manifest and key, for a build at ownCommit.
    AppUpdateSettings settings(const QString &ownCommit) const;
    // Trusts this site's certificate only.
    QSslConfiguration tls() const { return certificate.clientConfiguration(); }
    // Serves archive at /Plumquill.zip and a manifest, signed with key, naming commit.
    void publish(const QString &commit, const QByteArray &archive);

    TestCertificate certificate;
    UpdateSigningKey key;
    fake::LoopbackHttpServer server;
    QMap<QString, fake::FakeResponse> routes;
};

// The commit of the build under test, and another one.
inline const QString ownTestCommit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
inline const QString newerTestCommit = QStringLiteral("fedcba9876543210fedcba9876543210fedcba98");

} // namespace pq::test
