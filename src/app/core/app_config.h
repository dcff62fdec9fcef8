#pragma once
// Build-time settings of the app, read from the generated build header. Endpoints are passed
// on to the services' constructors; tests build their own AppConfig pointing at loopback fakes.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace pq {

struct BackendOptions
{
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString storageBucket;
    QString bundleId;
};

struct AppConfig
{
    QString versionLabel;      // "1.0.0+2"
    QString buildCommit;
    QString errorReportingDsn;

    QString googleOAuthClientId;
    QString googleOAuthClientSecret; // a desktop client's secret is not confidential, but stays out of the sources
    QString googlePickerApiKey;
    QUrl googleOAuthIssuer;
    QUrl googleApiBase;  // Drive
    QUrl sheetsApiBase;

    BackendOptions backend;
    QUrl identityToolkitBase;
    QUrl secureTokenBase;
    QUrl firestoreBase;
    QUrl functionsBase; // https://us-central1-<project>.cloudfunctions.net unless set
    QUrl storageBase;   // the storage bucket's REST endpoint
    QUrl pagesBase;
    QString inboundMailDomain; // the domain of the users' receipt forwarding addresses
    QUrl updateManifestUrl;
    QString updatePublicKey;  // base64 of the 32 raw bytes of the Ed25519 key that signs updates
    QUrl updateDownloadPage;  // opened when an update cannot be installed in place
    QStringList updateAllowedHosts; // besides the manifest's host, may serve update archives

    QString tesseractProgram;
    QString tessdataDir;

    // First 7 characters of the build commit.
    QString shortBuildCommit() const { return buildCommit.left(7); }

    static const AppConfig &fromBuildSettings();
};

} // namespace pq
