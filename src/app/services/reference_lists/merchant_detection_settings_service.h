#pragma once
// The merchant-detection settings of the MerchantDetectionSettings tab of the Reference Lists
// spreadsheet: stop words in A2:A51, whole-name matching in C2:D2 and the minimum word length
// in C3:D3. A new tab is seeded with the built-in defaults.
//
// g++ 12: pass every argument as a named value of the exact parameter type (std::move it).
#include "core/merchant_detection_settings.h"
#include "services/google/sheets_service.h"

#include <QCoro/QCoroTask>

namespace pq {

class MerchantDetectionSettingsService
{
public:
    static const QString tabTitle; // "MerchantDetectionSettings"
    static constexpr int maxStopwords = 50;

    explicit MerchantDetectionSettingsService(SheetsService &sheets);

    QCoro::Task<MerchantDetectionSettings> load(QString spreadsheetId);
    // Writes all settings; stop words after the 50th are not stored.
    QCoro::Task<> save(QString spreadsheetId, MerchantDetectionSettings settings);

private:
    QCoro::Task<> ensureTab(QString spreadsheetId);
    QCoro::Task<> write(QString spreadsheetId, MerchantDetectionSettings settings);

    SheetsService &_sheets;
};

} // namespace pq
