#pragma once
// The update manifest ("version.json"): which build is offered, where its archive lies, and the
// archive's SHA-256 with an Ed25519 signature over a statement that binds commit, version and
// hash. Reading it is pure; nothing here touches the network.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace pq {

// An offered build. The hash and signature are empty when the manifest had none: such an offer
// is shown, but the installer refuses it.
struct AppUpdateInfo
{
    QString buildCommit;
    QString versionLabel;
    QUrl zipUrl;
    QByteArray sha256;    // 32 raw bytes
    QByteArray signature; // 64 raw bytes

    // The commit cut to its first 7 characters (whole when shorter).
    QString shortCommit() const { return buildCommit.left(7); }
    bool operator==(const AppUpdateInfo &) const = default;
};

// What the check was built with: where the manifest lives, which hosts may serve archives, the
// running build's commit and the key that signs updates.
struct AppUpdateSettings
{
    QUrl manifestUrl;
    QStringList allowedHosts; // besides the manifest's own host
    QString ownCommit;
    QByteArray publicKey;     // 32 raw bytes of an Ed25519 key
    QUrl downloadPage;        // opened whenever an update cannot be installed in place

    // A full 40-character hexadecimal commit: a build without one never offers updates.
    bool hasKnownCommit() const;
    // The check runs only with a known commit, a key of the right size and an https manifest.
    bool updatesPossible() const;
};

// https, a host, and the host either the manifest's or one of the allowed ones.
bool isAllowedUpdateAddress(const QUrl &url, const AppUpdateSettings &settings);

// The exact bytes the update key signs.
QByteArray appUpdateStatement(const QString &buildCommit, const QString &versionLabel, const QByteArray &sha256);

// True when the offer carries a hash and a signature and the signature over its statement
// verifies with the public key.
bool hasValidAppUpdateSignature(const AppUpdateInfo &info, const QByteArray &publicKey);

struct AppUpdateManifestReading
{
    std::optional<AppUpdateInfo> offer;
    // Set when a key held a value of the wrong JSON type: one line for the log.
    QString problem;
};

// Reads a manifest body: anything but a JSON object, a missing or null key, an archive address
// that is not https on an allowed host, or the running build's own commit gives no offer.
AppUpdateManifestReading readAppUpdateManifest(const QByteArray &body, const AppUpdateSettings &settings);

} // namespace pq
