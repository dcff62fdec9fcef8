/*
 * Prepares what the duplicate dialog shows and carries the user's choice back. Both entries become
 * card lines once, at construction, and each card gets a preview object that follows a provider,
 * which downloads the file and tries it as an image, then as a PDF. The choice travels through a
 * promise: answer() fills it once, and the coroutine from result() turns the number into a
 * resolution. The destructor answers too, so that closing the screen does not leave that coroutine
 * waiting.
 */
#include "features/processing/duplicate_comparison.h"

#include "core/date_parsing_service.h"
#include "core/number_text.h"
#include "services/ocr/receipt_image_decoding.h"
#include "services/google/google_providers.h"

#include <QCoro/QCoroFuture>
#include <QVariantMap>

namespace pq {

QString duplicateDialogTitle(bool exact)
{
    return exact ? QStringLiteral("🚨 Exact duplicate detected") : QStringLiteral("\u26A0\uFE0F Possible duplicate");
}

QString duplicateDialogExplanation(bool exact)
{
    return exact ? QStringLiteral("This looks identical to a receipt you've already saved. Compare them below and "
                                  "choose an action.")
                 : QStringLiteral("Same date as an existing receipt, and either the same amount or the same merchant. "
                                  "Compare them below.");
}

QList<DuplicateCardLine> duplicateCardLines(const ReceiptEntry &entry, const RegionConfig &region)
{
    const QString symbol = region.currencySymbol;
    QList<DuplicateCardLine> lines;
    lines.append({QStringLiteral("Merchant: ") + entry.merchant});
    lines.append({QStringLiteral("Date: ") + DateParsingService().format(entry.date, region)});
    // Splits replace the Amount and Category lines: an entry with two splits gets one summary line
    // with the total and two indented lines, so five lines with merchant and date.
    if (!entry.categorySplits.isEmpty()) {
        lines.append({QStringLiteral("Split across ") + QString::number(entry.categorySplits.size())
                      + QStringLiteral(" categories — total ") + symbol + formatMoney(entry.amount)});
        for (const CategorySplit &split : entry.categorySplits)
            lines.append({split.category + QStringLiteral(": ") + symbol + formatMoney(split.amount), true});
    } else {
        lines.append({QStringLiteral("Amount: ") + symbol + formatMoney(entry.amount)});
        lines.append({QStringLiteral("Category: ") + entry.category});
    }
    // The region's tax name decides, not the amount, so a tax of zero still gets its line.
    if (!region.taxName.isEmpty())
        lines.append({region.taxName + QStringLiteral(": ") + symbol + formatMoney(entry.taxAmount)});
    if (!entry.items.isEmpty())
        lines.append({QStringLiteral("Items: ") + entry.items.join(QStringLiteral(", "))});
    return lines;
}

namespace {

QCoro::Task<std::optional<ReceiptPreview>> buildReceiptPreview(Ref ref, QString fileId)
{
    std::shared_ptr<DriveService> drive = ref.watch(driveServiceProvider);
    QString id = fileId;
    // Stands outside the try below: a failed download becomes the provider's error, whereas a file
    // that cannot be shown ends as an empty value.
    const QByteArray bytes = co_await drive->downloadFileBytes(std::move(id));
    // A copy is given away, because the bytes are needed again if the file turns out not to be an
    // image.
    QByteArray imageBytes = bytes;
    const std::optional<QList<DecodedImage>> image = co_await decodeSingleImageAsync(std::move(imageBytes));
    if (image && !image->isEmpty()) {
        ReceiptPreview preview{QImage::fromData(image->first().displayBytes)};
        // QImage::fromData() returns a null image for data it cannot read; the PDF attempt then
        // still follows.
        if (!preview.image.isNull())
            co_return preview;
    }
    std::optional<DecodedImage> page;
    try {
        QByteArray pdfBytes = bytes;
        page = co_await renderFirstPdfPage(std::move(pdfBytes));
    } catch (...) {
        page.reset(); // neither an image nor a readable PDF
    }
    if (page) {
        ReceiptPreview preview{QImage::fromData(page->displayBytes)};
        if (!preview.image.isNull())
            co_return preview;
    }
    co_return std::nullopt;
}

// The line struct is not a type QML can read, so each line becomes a map with the keys "text" and
// "indented".
QVariantList toVariant(const QList<DuplicateCardLine> &lines)
{
    QVariantList out;
    for (const DuplicateCardLine &line : lines)
        out.append(QVariantMap{{QStringLiteral("text"), line.text}, {QStringLiteral("indented"), line.indented}});
    return out;
}

} // namespace

const FutureProviderFamily<std::optional<ReceiptPreview>, QString> receiptPreviewProvider{
    "receiptPreviewProvider", {&driveServiceProvider}, buildReceiptPreview};

DuplicatePreview::DuplicatePreview(ProviderContainer *container, std::optional<QString> fileId, QObject *parent)
    : QObject(parent)
{
    // A missing or empty id is final: no subscription is made and the message stays.
    if (!fileId || fileId->isEmpty()) {
        _message = QStringLiteral("No file to preview");
        return;
    }
    _loading = true;
    if (!container)
        return;
    // The callback uses this object, so the subscription is held as a member and goes away with
    // it.
    _subscription.emplace(container->listen(
        receiptPreviewProvider(*fileId),
        [this](const AsyncValue<std::optional<ReceiptPreview>> &state) { show(state); }, true));
}

DuplicatePreview::~DuplicatePreview() = default;

void DuplicatePreview::show(const AsyncValue<std::optional<ReceiptPreview>> &state)
{
    // A reload that still carries an earlier value or error does not count as loading, so the
    // picture is not replaced by a progress state.
    _loading = state.isLoading() && !state.hasValue() && !state.hasError();
    // Both are cleared first, so that a picture and a message are never shown together.
    _image = QImage();
    _message.clear();
    if (!_loading) {
        // Two checks: there may be no value at all after an error, or a value that is empty
        // because the file was neither an image nor a readable PDF. Both read as unavailable.
        if (state.hasValue() && *state.value())
            _image = (*state.value())->image;
        else
            _message = QStringLiteral("Preview unavailable");
    }
    emit stateChanged();
}

// Each preview takes the processed file if the entry has one, else the source file; with neither,
// the preview gets no id and says there is no file.
DuplicateComparison::DuplicateComparison(ProviderContainer *container, ReceiptEntry existing, ReceiptEntry candidate,
                                         RegionConfig region, bool exact, QObject *parent)
    : QObject(parent), _exact(exact), _existingLines(duplicateCardLines(existing, region)),
      _candidateLines(duplicateCardLines(candidate, region)),
      _existingPreview(new DuplicatePreview(
          container, existing.processedFileId ? existing.processedFileId : existing.sourceFileId, this)),
      _candidatePreview(new DuplicatePreview(
          container, candidate.processedFileId ? candidate.processedFileId : candidate.sourceFileId, this)),
      _promise(std::make_shared<QPromise<int>>())
{
    // Started at once, so that an answer given before anyone awaits result() is kept in the
    // future.
    _promise->start();
}

DuplicateComparison::~DuplicateComparison()
{
    // A dialog that goes unanswered (the screen closed) answers nothing.
    answer(Dismissed);
}

QVariantList DuplicateComparison::existingLineList() const
{
    return toVariant(_existingLines);
}

QVariantList DuplicateComparison::candidateLineList() const
{
    return toVariant(_candidateLines);
}

void DuplicateComparison::answer(int value)
{
    // The first answer wins. The destructor's Dismissed after a button press stops here, and the
    // promise is not finished twice.
    if (_answered)
        return;
    _answered = true;
    // The value has to go in before finish(), as a finished promise takes no more results.
    _promise->addResult(value);
    _promise->finish();
}

QCoro::Task<std::optional<DuplicateResolution>> DuplicateComparison::result()
{
    // The coroutine keeps its own share of the promise, because the dialog may be destroyed while
    // it waits. After the wait it uses only locals, never a member.
    std::shared_ptr<QPromise<int>> promise = _promise;
    QFuture<int> future = promise->future();
    const int value = co_await future;
    std::optional<DuplicateResolution> resolution;
    // The number 2 gives deleteExistingAndSave, for example; Dismissed (-1) and unknown numbers
    // reach the default and leave the resolution empty, so no action is chosen.
    switch (value) {
    case SkipCancel:
        resolution = DuplicateResolution::cancel;
        break;
    case DeleteNew:
        resolution = DuplicateResolution::deleteNew;
        break;
    case DeleteExistingAndSave:
        resolution = DuplicateResolution::deleteExistingAndSave;
        break;
    case SaveNewAnyway:
        resolution = DuplicateResolution::saveAnyway;
        break;
    default:
        break;
    }
    co_return resolution;
}

} // namespace pq
