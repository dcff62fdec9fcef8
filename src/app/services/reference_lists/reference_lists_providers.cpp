/*
 * Builds the list services behind the providers. Each builder watches the Sheets service, hands it
 * to a KeepAlive and constructs its service over the reference that keep gives back. Six of the
 * seven go through overSheets; the merchant builder repeats those steps to pass one more
 * constructor argument.
 */
#include "services/reference_lists/reference_lists_providers.h"

#include "services/keep_alive.h"

namespace pq {

namespace {

// A list's service holds a reference to the Sheets service, kept alive with it.
template<typename Service>
std::shared_ptr<Service> overSheets(Ref &ref)
{
    // keep has to come before make, because the service is constructed with the reference that
    // keep returns.
    auto kept = KeepAlive::create();
    SheetsService &sheets = kept->keep(ref.watch(sheetsServiceProvider));
    return kept->share(kept->make<Service>(sheets));
}

} // namespace

std::shared_ptr<CategoryService> buildCategoryService(Ref &ref)
{
    return overSheets<CategoryService>(ref);
}

std::shared_ptr<CategoryBusinessPercentService> buildCategoryBusinessPercentService(Ref &ref)
{
    return overSheets<CategoryBusinessPercentService>(ref);
}

std::shared_ptr<MerchantService> buildMerchantService(Ref &ref)
{
    auto kept = KeepAlive::create();
    SheetsService &sheets = kept->keep(ref.watch(sheetsServiceProvider));
    // overSheets passes on the Sheets reference alone, so it cannot supply this second argument.
    return kept->share(kept->make<MerchantService>(sheets, ref.watch(readSnapshotProvider)));
}

std::shared_ptr<MerchantDefaultsService> buildMerchantDefaultsService(Ref &ref)
{
    return overSheets<MerchantDefaultsService>(ref);
}

std::shared_ptr<ItemCategoryDefaultsService> buildItemCategoryDefaultsService(Ref &ref)
{
    return overSheets<ItemCategoryDefaultsService>(ref);
}

std::shared_ptr<UnitsService> buildUnitsService(Ref &ref)
{
    return overSheets<UnitsService>(ref);
}

std::shared_ptr<MerchantDetectionSettingsService> buildMerchantDetectionSettingsService(Ref &ref)
{
    return overSheets<MerchantDetectionSettingsService>(ref);
}

} // namespace pq
