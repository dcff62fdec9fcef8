/*
 * Pairs each builder with a provider constant made of a label, the providers the builder depends
 * on, and the builder itself. The list in braces mirrors the ref.watch calls in the builder's
 * body, so the two have to change together. The constants are inline, so the sources including
 * this header share one object for each, and an address such as &categoryServiceProvider means the
 * same provider everywhere.
 */
#pragma once
// The reference lists' providers: one service per list, each over the Sheets service.
#include "platform/state/state.h"
#include "services/google/google_providers.h"
#include "services/reference_lists/category_business_percent_service.h"
#include "services/reference_lists/category_service.h"
#include "services/reference_lists/item_category_defaults_service.h"
#include "services/reference_lists/merchant_defaults_service.h"
#include "services/reference_lists/merchant_detection_settings_service.h"
#include "services/reference_lists/merchant_list_service.h"
#include "services/reference_lists/unit_service.h"

namespace pq {

std::shared_ptr<CategoryService> buildCategoryService(Ref &ref);
// The category column service and the canonical column order both name this provider as a
// dependency of their own.
inline const Provider<std::shared_ptr<CategoryService>> categoryServiceProvider{
    "categoryServiceProvider", {&sheetsServiceProvider}, buildCategoryService};

std::shared_ptr<CategoryBusinessPercentService> buildCategoryBusinessPercentService(Ref &ref);
inline const Provider<std::shared_ptr<CategoryBusinessPercentService>> categoryBusinessPercentServiceProvider{
    "categoryBusinessPercentServiceProvider", {&sheetsServiceProvider}, buildCategoryBusinessPercentService};

std::shared_ptr<MerchantService> buildMerchantService(Ref &ref);
// Two dependencies are listed because buildMerchantService watches both; the other builders here
// watch the Sheets service only.
inline const Provider<std::shared_ptr<MerchantService>> merchantServiceProvider{
    "merchantServiceProvider", {&sheetsServiceProvider, &readSnapshotProvider}, buildMerchantService};

std::shared_ptr<MerchantDefaultsService> buildMerchantDefaultsService(Ref &ref);
inline const Provider<std::shared_ptr<MerchantDefaultsService>> merchantDefaultsServiceProvider{
    "merchantDefaultsServiceProvider", {&sheetsServiceProvider}, buildMerchantDefaultsService};

std::shared_ptr<ItemCategoryDefaultsService> buildItemCategoryDefaultsService(Ref &ref);
inline const Provider<std::shared_ptr<ItemCategoryDefaultsService>> itemCategoryDefaultsServiceProvider{
    "itemCategoryDefaultsServiceProvider", {&sheetsServiceProvider}, buildItemCategoryDefaultsService};

std::shared_ptr<UnitsService> buildUnitsService(Ref &ref);
// UnitsService keeps nothing between calls but its Sheets reference, so a rebuilt service loses no
// unit data.
inline const Provider<std::shared_ptr<UnitsService>> unitsServiceProvider{"unitsServiceProvider",
                                                                          {&sheetsServiceProvider}, buildUnitsService};

std::shared_ptr<MerchantDetectionSettingsService> buildMerchantDetectionSettingsService(Ref &ref);
inline const Provider<std::shared_ptr<MerchantDetectionSettingsService>> merchantDetectionSettingsServiceProvider{
    "merchantDetectionSettingsServiceProvider", {&sheetsServiceProvider}, buildMerchantDetectionSettingsService};

} // namespace pq
