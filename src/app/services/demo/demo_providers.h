#pragma once
// The demo area's providers: the sample receipts' assets (dated in the current month) and the
// reading of a visitor's own photo, which runs the local OCR program only: nothing of the
// demo leaves the machine.
#include "platform/state/state.h"
#include "services/app_environment.h"
#include "services/demo/demo_receipt_assets.h"
#include "services/ocr/ocr_result.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace pq {

std::shared_ptr<DemoReceiptAssets> buildDemoReceiptAssets(Ref &ref);
inline const Provider<std::shared_ptr<DemoReceiptAssets>> demoReceiptAssetsProvider{
    "demoReceiptAssetsProvider", {&appEnvironmentProvider}, buildDemoReceiptAssets};

using DemoPhotoReader = std::function<QCoro::Task<OcrResult>(QByteArray imageBytes)>;
DemoPhotoReader buildDemoPhotoReader(Ref &ref);
inline const Provider<DemoPhotoReader> demoPhotoReaderProvider{
    "demoPhotoReaderProvider", {&appEnvironmentProvider}, buildDemoPhotoReader};

} // namespace pq
