#pragma once
// The update area's providers: the manifest check and the installer of the running bundle.
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/app_update/app_update_checker.h"
#include "services/app_update/app_update_installer.h"

namespace pq {

// The update settings of a build: manifest address, allowed hosts, own commit, the update key
// (base64 of its raw bytes) and the download page.
AppUpdateSettings appUpdateSettings(const AppConfig &config);

std::shared_ptr<AppUpdateChecker> buildAppUpdateChecker(Ref &ref);
inline const Provider<std::shared_ptr<AppUpdateChecker>> appUpdateCheckerProvider{
    "appUpdateCheckerProvider", {&appEnvironmentProvider}, buildAppUpdateChecker};

std::shared_ptr<AppUpdateInstaller> buildAppUpdateInstaller(Ref &ref);
inline const Provider<std::shared_ptr<AppUpdateInstaller>> appUpdateInstallerProvider{
    "appUpdateInstallerProvider", {&appEnvironmentProvider}, buildAppUpdateInstaller};

} // namespace pq
