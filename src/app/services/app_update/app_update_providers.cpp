/*
 * Maps the app's configuration to update settings and builds the checker and the installer from
 * the watched environment, both with the same mapping.
 */
#include "services/app_update/app_update_providers.h"

namespace pq {

AppUpdateSettings appUpdateSettings(const AppConfig &config)
{
    AppUpdateSettings settings;
    settings.manifestUrl = config.updateManifestUrl;
    settings.allowedHosts = config.updateAllowedHosts;
    settings.ownCommit = config.buildCommit;
    // A key that is not clean base64 leaves publicKey empty; updatesPossible then answers false,
    // since it wants 32 bytes.
    const auto key = QByteArray::fromBase64Encoding(config.updatePublicKey.toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (key)
        settings.publicKey = key.decoded;
    settings.downloadPage = config.updateDownloadPage;
    return settings;
}

std::shared_ptr<AppUpdateChecker> buildAppUpdateChecker(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    // Without a network the checker gets neither a network nor settings.
    if (!env->network)
        return std::make_shared<AppUpdateChecker>(*env->clock, *env->log);
    return std::make_shared<AppUpdateChecker>(*env->network, *env->clock, *env->log, appUpdateSettings(env->config));
}

std::shared_ptr<AppUpdateInstaller> buildAppUpdateInstaller(Ref &ref)
{
    const AppEnvironmentPtr env = ref.watch(appEnvironmentProvider);
    // No TLS configuration of its own is passed, and the hooks are those of the running process.
    return std::make_shared<BundleUpdateInstaller>(*env->clock, *env->log, appUpdateSettings(env->config),
                                                   std::nullopt, AppUpdateInstallerHooks::forThisProcess());
}

} // namespace pq
