/*
 * Turns the body of an update manifest into an offer, and holds the tests an address and a
 * signature must pass. readAppUpdateManifest checks form, address and commit but does not verify
 * the signature: hasValidAppUpdateSignature is a separate step, and an offer alone proves nothing
 * about who made it. That check rebuilds the signed bytes with appUpdateStatement, so signer and
 * verifier must agree on them byte for byte. No state is kept between calls.
 */
#include "services/app_update/app_update_manifest.h"

#include "base/bounded_json.h"

#include <openssl/evp.h>

#include <memory>

namespace pq {

namespace {

// An empty text passes, so callers test the length as well.
bool isHexText(const QString &text)
{
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

// Commit and version go into the signed statement line by line: a line break inside one could
// make two different manifests read as the same statement.
bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// These deleters let unique_ptr release the OpenSSL objects on each early return of the signature
// check.
struct EvpKeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct EvpContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

} // namespace

bool AppUpdateSettings::hasKnownCommit() const
{
    return ownCommit.size() == 40 && isHexText(ownCommit);
}

bool AppUpdateSettings::updatesPossible() const
{
    return hasKnownCommit() && publicKey.size() == 32 && manifestUrl.isValid()
           && manifestUrl.scheme() == QLatin1String("https") && !manifestUrl.host().isEmpty();
}

bool isAllowedUpdateAddress(const QUrl &url, const AppUpdateSettings &settings)
{
    // A user name or password is refused because the part before "@" can look like the host while
    // the request goes elsewhere.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString host = url.host().toLower();
    if (host == settings.manifestUrl.host().toLower())
        return true;
    // Whole host names are compared, so a subdomain of an allowed host does not match. A blank
    // entry matches nothing, since the address has a host by now.
    for (const QString &allowed : settings.allowedHosts) {
        if (host == allowed.trimmed().toLower())
            return true;
    }
    return false;
}

QByteArray appUpdateStatement(const QString &buildCommit, const QString &versionLabel, const QByteArray &sha256)
{
    // toHex writes lower-case digits, so the statement is the same whichever case the manifest
    // used. The last line break belongs to the signed bytes too; changing any of this text makes
    // existing signatures fail.
    return QByteArrayLiteral("Plumquill update\nbuildCommit=") + buildCommit.toUtf8() + QByteArrayLiteral("\nversionLabel=")
           + versionLabel.toUtf8() + QByteArrayLiteral("\nsha256=") + sha256.toHex() + QByteArrayLiteral("\n");
}

bool hasValidAppUpdateSignature(const AppUpdateInfo &info, const QByteArray &publicKey)
{
    // The sizes are tested first because the key is handed to OpenSSL with a fixed length of 32,
    // which a shorter array would not cover.
    if (info.sha256.size() != 32 || info.signature.size() != 64 || publicKey.size() != 32)
        return false;
    std::unique_ptr<EVP_PKEY, EvpKeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()), 32));
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, EvpContextFree> context(EVP_MD_CTX_new());
    // No digest is named: Ed25519 hashes the message itself, and OpenSSL fails the setup if one is
    // given.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    const QByteArray statement = appUpdateStatement(info.buildCommit, info.versionLabel, info.sha256);
    // OpenSSL returns 1 for a match, 0 for a mismatch and may return a negative value for other
    // errors, so only 1 counts.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(info.signature.constData()),
                            std::size_t(info.signature.size()),
                            reinterpret_cast<const unsigned char *>(statement.constData()),
                            std::size_t(statement.size()))
           == 1;
}

AppUpdateManifestReading readAppUpdateManifest(const QByteArray &body, const AppUpdateSettings &settings)
{
    const nlohmann::json manifest = parseBoundedJson(std::string_view(body.constData(), std::size_t(body.size())));
    if (manifest.is_discarded() || !manifest.is_object())
        return {};

    AppUpdateManifestReading reading;
    // Required text keys first, then the optional hash and signature. A key holding another
    // type than text ends the reading: the server is broken, and one log line says where.
    QString texts[3];
    // The order here fixes the places in texts: 0 is the commit, 1 the version, 2 the address.
    const char *required[3] = {"buildCommit", "versionLabel", "zipUrl"};
    for (int i = 0; i < 3; ++i) {
        const auto it = manifest.find(required[i]);
        if (it == manifest.end() || it->is_null())
            return {};
        if (!it->is_string()) {
            reading.problem = QStringLiteral("Update check: the manifest's \"%1\" is not text; no update offered.")
                                  .arg(QLatin1String(required[i]));
            return reading;
        }
        texts[i] = QString::fromStdString(it->get<std::string>());
    }
    QString optional[2];
    const char *signedKeys[2] = {"sha256", "signature"};
    for (int i = 0; i < 2; ++i) {
        const auto it = manifest.find(signedKeys[i]);
        if (it == manifest.end() || it->is_null())
            continue;
        if (!it->is_string()) {
            reading.problem = QStringLiteral("Update check: the manifest's \"%1\" is not text; no update offered.")
                                  .arg(QLatin1String(signedKeys[i]));
            return reading;
        }
        optional[i] = QString::fromStdString(it->get<std::string>());
    }

    AppUpdateInfo info;
    info.buildCommit = texts[0];
    info.versionLabel = texts[1];
    // Strict parsing leaves a malformed address invalid instead of repairing it, and
    // isAllowedUpdateAddress then refuses it.
    info.zipUrl = QUrl(texts[2], QUrl::StrictMode);
    if (info.buildCommit.isEmpty() || hasControlCharacters(info.buildCommit) || hasControlCharacters(info.versionLabel))
        return {};
    if (!isAllowedUpdateAddress(info.zipUrl, settings))
        return {};
    if (info.buildCommit == settings.ownCommit)
        return {};
    // A malformed hash or signature counts as none: the offer is made and then refused.
    if (optional[0].size() == 64 && isHexText(optional[0]))
        info.sha256 = QByteArray::fromHex(optional[0].toLatin1());
    // A missing signature decodes without error to zero bytes, so the size has to be tested as
    // well as the decoding.
    const auto signature = QByteArray::fromBase64Encoding(optional[1].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (signature && signature.decoded.size() == 64)
        info.signature = signature.decoded;
    reading.offer = info;
    return reading;
}

} // namespace pq
