/*
 * Runs a practice receipt form: fields are filled from a sample or from the user's own photo,
 * checked, and then taken through a played save. A sample comes in through load, a photo through
 * cropAndReadPhoto and readPhoto, and both replace the form's contents before signalling them.
 * Non-empty _photoBytes means photo mode, and the chips, boxes and image size pick their source by
 * it. A later load or read overtakes an earlier one by raising _generation, while _alive tells
 * resumed work whether the form still exists. When the saved confirmation closes, the host gets
 * the receipt and the next sample is loaded.
 */
#include "features/demo/demo_receipt_form.h"

#include "base/exceptions.h"
#include "base/run_detached.h"
#include "core/date_parsing_service.h"
#include "core/number_text.h"
#include "services/demo/demo_receipt_assets.h"
#include "features/processing/ocr_overlay_model.h"
#include "features/receipts/entry_form_dialogs.h"
#include "services/ocr/receipt_candidate_extractor.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QUrl>

namespace pq {

namespace {

using namespace std::chrono_literals;

const QString demoCurrency = QStringLiteral("$");

QString demoTwoDecimals(double value)
{
    return formatMoney(value);
}

// Text that does not parse counts as 0, so the summary and tax lines can be worked out while an
// amount is half typed. Validation uses parseDemoAmount instead, which refuses such text.
double demoNumberOr0(const QString &text)
{
    return parseDecimalStrict(text.trimmed()).value_or(0.0);
}

// Keeps digits and dots and drops everything else, so "$1,234.50" becomes "1234.50".
QString demoPriceDigits(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        // isDigit also accepts digits of other scripts; the limit of 128 lets through only ASCII
        // ones.
        if (c.isDigit() && c.unicode() < 128)
            out.append(c);
        else if (c == u'.')
            out.append(c);
    }
    return out;
}

} // namespace

// The fixed region used to read dates and photos. Its day-first order has to agree with
// parseDemoDate, and its inclusive 10 % rate with the divisor 1.1 in recomputeTaxDefault, or the
// form would contradict itself.
RegionConfig demoRegion()
{
    RegionConfig region;
    region.dateFormatPreference = DateFormatPreference::dayMonthYear;
    region.financialYearStartMonth = 7;
    region.currencySymbol = QStringLiteral("$");
    region.taxName = QStringLiteral("GST");
    region.taxInclusive = true;
    region.defaultTaxRatePercent = 10.0;
    return region;
}

// Accepts only day/month/four-digit year, with one or two digits for day and month; surrounding
// spaces are ignored.
std::optional<QDate> parseDemoDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // QDate takes year, month, day, hence the reversed captures. The pattern checks shape only:
    // "31/2/2024" matches it and is turned down by isValid.
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Splits on commas and drops blank pieces, so "Milk, , Bread," gives "Milk" and "Bread".
// Validation, chips, summary and save all use this, so they agree on what counts as an item.
QStringList demoItemTokens(const QString &itemsText)
{
    QStringList tokens;
    for (const QString &piece : itemsText.split(u',')) {
        const QString token = piece.trimmed();
        if (!token.isEmpty())
            tokens.append(token);
    }
    return tokens;
}

// Zero and negative amounts are refused just like text that is not a number.
std::optional<double> parseDemoAmount(const QString &text)
{
    const std::optional<double> value = parseDecimalStrict(text.trimmed());
    if (!value || *value <= 0)
        return std::nullopt;
    return value;
}

// Weak copies of _alive go into the coroutines and the notice timer. The form holds the strong
// one, so a failed lock means the object is gone and none of its members may be touched.
DemoReceiptForm::DemoReceiptForm(Host host, std::shared_ptr<DemoReceiptAssets> assets, Clock &clock,
                                 DiagnosticLog &log, PhotoReader readPhoto, QObject *parent)
    : QObject(parent), _host(std::move(host)), _assets(std::move(assets)), _clock(clock), _log(log),
      _readPhoto(std::move(readPhoto)), _random(QRandomGenerator::securelySeeded()), _alive(std::make_shared<bool>(true)),
      _boxes(makeOverlayBoxModel(this))
{
}

DemoReceiptForm::~DemoReceiptForm()
{
    // The tick callback captures this, so it is detached before the members are torn down;
    // otherwise a late tick would emit from a dying form.
    if (_savedCountdown)
        _savedCountdown->onTick = nullptr;
    if (_photoNoticeTimer)
        _photoNoticeTimer->cancel();
}

// Host callbacks may be left unset; without a number the heading counts from 1.
QString DemoReceiptForm::header() const
{
    return QStringLiteral("Receipt %1 of 4").arg(_host.receiptNumber ? _host.receiptNumber() : 1);
}

QString DemoReceiptForm::amountLabel() const
{
    return isIncome() ? QStringLiteral("Income amount") : QStringLiteral("Total price");
}

void DemoReceiptForm::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    emit loadingChanged();
}

void DemoReceiptForm::setLoadError(const QString &error)
{
    if (_loadError == error)
        return;
    _loadError = error;
    emit loadErrorChanged();
}

// The chosen category is kept when switching to income. It is merely left out of the summary and
// the saved receipt, so switching back brings it up again.
void DemoReceiptForm::setIncome(bool income)
{
    const DemoReceiptType type = income ? DemoReceiptType::income : DemoReceiptType::expense;
    if (_type == type)
        return;
    _type = type;
    emit typeChanged();
    emit summaryChanged();
}

// As in the other setters, an unchanged value returns early, which ends the echo when a bound
// input writes back what it has just received.
void DemoReceiptForm::setMerchant(const QString &text)
{
    if (_merchant == text)
        return;
    _merchant = text;
    emit merchantChanged();
    emit summaryChanged();
}

void DemoReceiptForm::setDate(const QString &text)
{
    if (_date == text)
        return;
    _date = text;
    emit dateChanged();
    emit summaryChanged();
}

void DemoReceiptForm::setItems(const QString &text)
{
    if (_items == text)
        return;
    _items = text;
    emit itemsChanged();
    emit summaryChanged();
}

void DemoReceiptForm::setAmount(const QString &text)
{
    if (_amount == text)
        return;
    _amount = text;
    emit amountChanged();
    // Runs after _amount is stored, because the default tax is worked out from that field.
    recomputeTaxDefault();
    emit summaryChanged();
}

void DemoReceiptForm::setTax(const QString &text)
{
    // Set before the comparison, so even entering the same value marks the tax as the user's own,
    // and later amounts no longer overwrite it.
    _taxEdited = true;
    if (_tax == text)
        return;
    _tax = text;
    emit taxChanged();
    emit summaryChanged();
}

// The form's own way to set the tax: unlike setTax it leaves _taxEdited alone, so a computed value
// can be recomputed at the next change of amount.
void DemoReceiptForm::writeTax(const QString &text)
{
    if (_tax == text)
        return;
    _tax = text;
    emit taxChanged();
    emit summaryChanged();
}

void DemoReceiptForm::setNotes(const QString &text)
{
    if (_notes == text)
        return;
    _notes = text;
    emit notesChanged();
}

void DemoReceiptForm::recomputeTaxDefault()
{
    if (_taxEdited)
        return;
    // An amount of 110 gives 110 - 110 / 1.1 = 10. An empty amount counts as 0, which leaves the
    // tax field empty instead of showing a zero.
    const double amount = demoNumberOr0(_amount);
    const double gst = amount - amount / 1.1; // the GST inside a price that includes 10 %
    writeTax(gst > 0 ? demoTwoDecimals(gst) : QString());
}

QStringList DemoReceiptForm::dateChips() const
{
    QStringList chips;
    // In photo mode this returns even when no date was found, so dates of a sample never mix with
    // those of a photo.
    if (!_photoBytes.isEmpty()) {
        for (const OcrTextBlock &block : _photoDates) {
            // Comparing the normalised text merges two spellings of the same day into one chip.
            const QString text = canonicalDateText(block.text);
            if (!chips.contains(text))
                chips.append(text);
        }
        return chips;
    }
    if (_ocrData && _ocrData->dateText)
        chips.append(*_ocrData->dateText);
    return chips;
}

// Only samples come with item suggestions; a photo offers none, and its items have to be typed.
QStringList DemoReceiptForm::itemChips() const
{
    return _sample && _photoBytes.isEmpty() ? _sample->itemOptions : QStringList();
}

// A chip counts as selected when it equals a whole item exactly, so "Milk" is not lit by "Milk
// 2L". The result follows the order of the chips, not that of the text.
QStringList DemoReceiptForm::selectedItemChips() const
{
    QStringList selected;
    const QStringList tokens = demoItemTokens(_items);
    for (const QString &chip : itemChips()) {
        if (tokens.contains(chip))
            selected.append(chip);
    }
    return selected;
}

QStringList DemoReceiptForm::priceChips() const
{
    QStringList chips;
    if (!_photoBytes.isEmpty()) {
        for (const OcrTextBlock &block : _photoPrices) {
            // Blocks without digits or dots come out empty and are skipped, and equal prices are
            // offered once.
            const QString value = demoPriceDigits(block.text);
            if (!value.isEmpty() && !chips.contains(value))
                chips.append(value);
        }
        return chips;
    }
    if (_ocrData) {
        for (const DemoOcrPriceCandidate &candidate : _ocrData->priceCandidates)
            chips.append(candidate.value);
    }
    return chips;
}

// The amount already includes the tax: with amount 110 and tax 10 the lines show 100 before tax,
// 110 after it and 10 GST. Income has no such lines.
QStringList DemoReceiptForm::taxLines() const
{
    if (isIncome())
        return {};
    const double amount = demoNumberOr0(_amount);
    const double gst = demoNumberOr0(_tax);
    return {QStringLiteral("Price (before tax): %1%2").arg(demoCurrency, demoTwoDecimals(amount - gst)),
            QStringLiteral("Price (after tax): %1%2").arg(demoCurrency, demoTwoDecimals(amount)),
            QStringLiteral("GST Price: %1%2").arg(demoCurrency, demoTwoDecimals(gst))};
}

// Works on whatever is typed at the moment, without validation, so an unreadable amount shows as
// 0.
SaveSummary DemoReceiptForm::saveSummary() const
{
    SaveSummary summary;
    summary.merchant = _merchant.trimmed();
    summary.dateText = _date.trimmed();
    summary.price = demoNumberOr0(_amount);
    summary.netAmount = summary.price;
    summary.items = demoItemTokens(_items);
    summary.currencySymbol = demoCurrency;
    if (!isIncome())
        summary.categoryText = _category;
    summary.showTotal = true;
    return summary;
}

QVariantList DemoReceiptForm::summaryRows() const
{
    return summaryRowList(saveSummary());
}

QVariantList DemoReceiptForm::saveSteps() const
{
    // A negative _saveStep means that no save is playing; otherwise it is the index into
    // allSaveSteps.
    return saveStepRowList(_saveStep >= 0 ? std::optional<SaveStep>(allSaveSteps[_saveStep]) : std::nullopt);
}

QString DemoReceiptForm::photoNoticeCountdownText() const
{
    return QStringLiteral("Continuing in %1 s…").arg(_photoNoticeRemaining);
}

int DemoReceiptForm::imageWidth() const
{
    if (!_photoBytes.isEmpty())
        return _photoWidth;
    // With no image at all the size is 1, not 0, so that a ratio against it stays defined.
    return _ocrData ? int(std::lround(_ocrData->imageWidth)) : 1;
}

int DemoReceiptForm::imageHeight() const
{
    if (!_photoBytes.isEmpty())
        return _photoHeight;
    return _ocrData ? int(std::lround(_ocrData->imageHeight)) : 1;
}

// Box coordinates are in the image's own pixels. The value is what a tap puts into the field, and
// for photos it is the cleaned form of the recognised text: a block "$12.50" carries the value
// "12.50".
QList<OcrOverlayItem> DemoReceiptForm::overlayItems() const
{
    const auto item = [](OcrCandidateKind kind, const QString &text, const QString &value, const OcrBoundingBox &box) {
        return OcrOverlayItem{OcrTextBlock{text, box}, kind, value};
    };
    const auto fromFixture = [](const DemoOcrBox &b) { return OcrBoundingBox{b.left, b.top, b.width, b.height}; };
    QList<OcrOverlayItem> items;
    if (!_photoBytes.isEmpty()) {
        for (const OcrTextBlock &block : _photoDates)
            items.append(item(OcrCandidateKind::date, block.text, canonicalDateText(block.text), block.boundingBox));
        for (const OcrTextBlock &block : _photoPrices)
            items.append(item(OcrCandidateKind::price, block.text, demoPriceDigits(block.text), block.boundingBox));
        return items;
    }
    // The merchant's name comes from the sample and its position from the OCR data, so both are
    // needed before any box can be built.
    if (!_ocrData || !_sample)
        return items;
    if (const auto &b = _ocrData->merchantBox)
        items.append(item(OcrCandidateKind::merchant, _sample->merchant, _sample->merchant, fromFixture(*b)));
    if (const auto &b = _ocrData->dateBox) {
        const QString text = _ocrData->dateText.value_or(QString());
        items.append(item(OcrCandidateKind::date, text, text, fromFixture(*b)));
    }
    for (const DemoOcrPriceCandidate &c : _ocrData->priceCandidates)
        items.append(item(OcrCandidateKind::price, c.value, c.value, fromFixture(c.box)));
    return items;
}

QAbstractListModel *DemoReceiptForm::boxModel() const
{
    return _boxes;
}

// Has to run after the sample or photo fields are in place, since both the picture and the boxes
// are rebuilt from them.
void DemoReceiptForm::imageReplaced()
{
    const QByteArray bytes = imageBytes();
    _image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    std::vector<OverlayBoxRow> rows;
    const QList<OcrOverlayItem> items = overlayItems();
    for (int i = 0; i < items.size(); ++i) {
        const OcrOverlayItem &it = items[i];
        const OcrBoundingBox &b = it.block.boundingBox;
        // Indexed by the numeric value of OcrCandidateKind, so the order here must follow that
        // enum. The first three names are also the ones tapBox compares with.
        static const char *const kinds[] = {"merchant", "date", "price", "item"};
        rows.push_back(OverlayBoxRow{i, b.left, b.top, b.width, b.height,
                                     QString::fromLatin1(kinds[int(it.kind)]), it.value});
    }
    _boxes->setRows(std::move(rows));
    emit imageChanged();
}

void DemoReceiptForm::tapAt(double x, double y, double scaleX, double scaleY)
{
    // Builds the same list in the same order as the rows of the box model, so the index from the
    // hit test names the same box.
    const QList<OcrOverlayItem> items = overlayItems();
    const int hit = overlayHitTest(items, QPointF(x, y), scaleX, scaleY);
    if (hit < 0)
        return;
    const OcrOverlayItem &item = items[hit];
    switch (item.kind) {
    case OcrCandidateKind::merchant:
        setMerchant(item.value);
        break;
    case OcrCandidateKind::date:
        setDate(item.value);
        break;
    case OcrCandidateKind::price:
        setAmount(item.value);
        break;
    case OcrCandidateKind::item:
        break;
    }
}

// Tries the text as a date first, then looks for a date inside it, and otherwise returns it
// trimmed. A date comes back without leading zeros, such as 5/3/2024 for 5 March 2024, which
// parseDemoDate accepts.
QString DemoReceiptForm::canonicalDateText(const QString &text)
{
    const QString trimmed = text.trimmed();
    const DateParsingService dates;
    std::optional<QDateTime> parsed = dates.parse(trimmed, demoRegion());
    if (!parsed)
        parsed = dates.extractFromText(trimmed, demoRegion());
    if (!parsed)
        return trimmed;
    const QDate d = parsed->date();
    return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year());
}

// ---- Loading ----

void DemoReceiptForm::autoLoad()
{
    runDetached(load());
}

QCoro::Task<> DemoReceiptForm::load()
{
    // With nothing left to show it stops before raising the generation, so the form stays as it
    // is.
    const QList<SampleReceipt> remaining = _host.remainingSamples ? _host.remainingSamples() : QList<SampleReceipt>();
    if (remaining.isEmpty())
        co_return;
    // Makes any load or photo read still waiting out of date; that run returns without writing its
    // result, and the loading flag now belongs to this one.
    const quint64 generation = ++_generation;
    setLoadError(QString());
    setLoading(true);

    const DemoReceiptType wanted = _host.nextType ? _host.nextType() : DemoReceiptType::expense;
    QList<SampleReceipt> candidates;
    for (const SampleReceipt &s : remaining) {
        if (s.type == wanted)
            candidates.append(s);
    }
    // When no sample of the wanted type is left, any remaining one will do. The list is therefore
    // never empty at the random pick, whose upper bound is exclusive.
    if (candidates.isEmpty())
        candidates = remaining;
    const SampleReceipt sample = candidates.at(int(_random.bounded(quint32(candidates.size()))));

    std::weak_ptr<bool> alive = _alive;
    std::optional<DemoOcrData> data;
    QByteArray image;
    bool failed = false;
    try {
        data = co_await DemoOcrData::loadFor(sample.assetPath, *_assets);
        image = _assets->read(sample.assetPath);
    } catch (const std::exception &) {
        // Only noted here, because a handler cannot co_await. A failed sample thus goes through
        // the same minimum wait and generation check as a good one.
        failed = true;
    }
    // "Reading receipt…" stays up at least this long, as a real read would.
    co_await _clock.sleep(minimumLoadTime);
    if (!alive.lock() || generation != _generation)
        co_return;
    if (_host.onSampleUsed)
        _host.onSampleUsed(sample); // a sample that cannot be shown is not offered again either
    if (failed) {
        setLoading(false);
        setLoadError(QStringLiteral("This example receipt could not be loaded. Use Skip to try another one."));
        co_return;
    }

    // All fields are assigned before recomputeTaxDefault, the first call here that can emit, so a
    // listener never sees the new merchant beside the old amount.
    _type = sample.type;
    _sample = sample;
    _ocrData = data;
    _sampleImage = image;
    _photoBytes.clear();
    _photoDates.clear();
    _photoPrices.clear();
    _merchant = sample.merchant;
    _date = data->dateText.value_or(QString());
    // The price known from the OCR data wins; the sample's own price is the fallback.
    _amount = data->knownPrice().value_or(demoTwoDecimals(sample.price));
    _items.clear();
    _notes.clear();
    _category.reset();
    // Must be reset before the next line, or a tax typed for the previous receipt would block the
    // new default.
    _taxEdited = false;
    recomputeTaxDefault();
    setLoading(false);
    emit typeChanged();
    emit merchantChanged();
    emit dateChanged();
    emit amountChanged();
    emit itemsChanged();
    emit notesChanged();
    emit categoryChanged();
    emit chipsChanged();
    imageReplaced();
    emit summaryChanged();
    emit headerChanged();
}

// ---- Own photo ----

void DemoReceiptForm::usePhoto(const QByteArray &imageBytes)
{
    runDetached(cropAndReadPhoto(imageBytes));
}

void DemoReceiptForm::usePhotoFile(const QUrl &file)
{
    QFile in(file.toLocalFile());
    if (!in.open(QIODevice::ReadOnly)) {
        // Ends the loading state as well, so the message does not appear beside a running
        // indicator.
        setLoading(false);
        setLoadError(QStringLiteral("That picture could not be opened. Try another one, or use Skip for an example receipt."));
        return;
    }
    usePhoto(in.readAll());
}

QCoro::Task<> DemoReceiptForm::cropAndReadPhoto(QByteArray imageBytes)
{
    // A file that is no picture never reaches the crop page: it is told as an unreadable one.
    bool picture = false;
    {
        // The buffer points at imageBytes, so this inner scope closes it before the bytes are
        // moved on.
        QBuffer buffer(&imageBytes);
        buffer.open(QIODevice::ReadOnly);
        picture = QImageReader(&buffer).canRead();
    }
    if (!picture) {
        co_await readPhoto(std::move(imageBytes));
        co_return;
    }
    std::weak_ptr<bool> alive = _alive;
    _preparingPhoto = true;
    emit preparingPhotoChanged();
    // The bounds search gets its own QByteArray because the original is still needed for the crop;
    // the data is shared, not duplicated.
    QByteArray forBounds = imageBytes;
    const std::optional<ContentBoundsFractions> bounds = co_await detectContentBoundsFromImageBytes(std::move(forBounds), _log);
    if (!alive.lock())
        co_return;
    _preparingPhoto = false;
    emit preparingPhotoChanged();
    // Without a crop page the photo is dropped here and the form keeps its contents.
    if (!_host.cropPhoto)
        co_return;
    const std::optional<QByteArray> cropped = co_await _host.cropPhoto(std::move(imageBytes), bounds);
    // An empty result means that no crop was made; the receipt on screen then stays.
    if (!alive.lock() || !cropped)
        co_return;
    QByteArray croppedBytes = *cropped;
    co_await readPhoto(std::move(croppedBytes));
}

// Until recognition has succeeded only the loading and error states change, so a failed photo
// leaves the earlier fields in place.
QCoro::Task<> DemoReceiptForm::readPhoto(QByteArray imageBytes)
{
    const quint64 generation = ++_generation;
    setLoadError(QString());
    setLoading(true);
    std::weak_ptr<bool> alive = _alive;
    const QImage decoded = QImage::fromData(imageBytes);
    std::optional<OcrResult> result;
    // A picture that cannot be decoded skips recognition and ends in the same message as a failed
    // one, because result stays empty in both cases.
    if (!decoded.isNull() && _readPhoto) {
        try {
            result = co_await _readPhoto(imageBytes);
        } catch (const std::exception &) {
            result.reset();
        }
    }
    if (!alive.lock() || generation != _generation)
        co_return;
    if (!result) {
        setLoading(false);
        setLoadError(QStringLiteral("That picture could not be read. Try another one, or use Skip for an example receipt."));
        co_return;
    }
    const ReceiptCandidates candidates = ReceiptCandidateExtractor().extract({}, *result, demoRegion());

    // The sample is dropped as the photo comes in, just as load clears the photo fields, so only
    // one source is filled.
    _sample.reset();
    _ocrData.reset();
    _sampleImage.clear();
    _photoBytes = imageBytes;
    _photoWidth = decoded.width();
    _photoHeight = decoded.height();
    _photoDates = candidates.dates;
    _photoPrices = candidates.prices;
    // A photographed receipt is a purchase: it never takes over the income type of the sample
    // it replaces (the toggle still turns it into income).
    _type = DemoReceiptType::expense;
    _merchant.clear();
    // The first date and first price found become the starting values; the others remain available
    // as chips.
    _date = _photoDates.isEmpty() ? QString() : canonicalDateText(_photoDates.first().text);
    _amount = _photoPrices.isEmpty() ? QString() : demoPriceDigits(_photoPrices.first().text);
    _items.clear();
    _notes.clear();
    _category.reset();
    _taxEdited = false;
    recomputeTaxDefault();
    setLoading(false);
    emit typeChanged();
    emit merchantChanged();
    emit dateChanged();
    emit amountChanged();
    emit itemsChanged();
    emit notesChanged();
    emit categoryChanged();
    emit chipsChanged();
    imageReplaced();
    emit summaryChanged();

    // The count is set and signalled before the first tick is scheduled, so the full number of
    // seconds is shown first.
    _photoNoticeRemaining = photoNoticeSeconds;
    emit photoNoticeChanged();
    schedulePhotoNoticeTick();
}

// Each timer fires once and schedules the next. From 2 the first tick shows 1 and the second
// closes the notice, so 0 is never shown as a countdown.
void DemoReceiptForm::schedulePhotoNoticeTick()
{
    std::weak_ptr<bool> alive = _alive;
    _photoNoticeTimer = _clock.schedule(1s, [this, alive] {
        if (!alive.lock())
            return;
        if (_photoNoticeRemaining > 1) {
            --_photoNoticeRemaining;
            emit photoNoticeChanged();
            schedulePhotoNoticeTick();
        } else {
            closePhotoNotice();
        }
    });
}

// Can be called by the user or by the last tick; when the notice is already closed it emits
// nothing.
void DemoReceiptForm::closePhotoNotice()
{
    if (_photoNoticeTimer)
        _photoNoticeTimer->cancel();
    _photoNoticeTimer.reset();
    if (_photoNoticeRemaining == 0)
        return;
    _photoNoticeRemaining = 0;
    emit photoNoticeChanged();
}

// ---- Chips and taps ----

void DemoReceiptForm::chooseCategory(const QString &category)
{
    // Names outside the fixed list are ignored, so _category holds either nothing or a known
    // category.
    if (!demoCategories().contains(category) || _category == category)
        return;
    _category = category;
    emit categoryChanged();
    emit summaryChanged();
}

// Adds or removes one item and writes the list back evenly spaced: toggling "Bread" on
// "Milk,Bread" leaves "Milk". Only the first match is removed, so an item typed twice stays
// selected.
void DemoReceiptForm::toggleItemChip(const QString &item)
{
    QStringList tokens = demoItemTokens(_items);
    if (tokens.contains(item))
        tokens.removeOne(item);
    else
        tokens.append(item);
    setItems(tokens.join(QStringLiteral(", ")));
}

// Does for a box chosen by name what tapAt does for one found by position; other kinds are
// ignored.
void DemoReceiptForm::tapBox(const QString &kind, const QString &value)
{
    if (kind == u"merchant")
        setMerchant(value);
    else if (kind == u"date")
        setDate(value);
    else if (kind == u"price")
        setAmount(value);
}

// ---- Save ----

QList<std::pair<QString, QString>> DemoReceiptForm::missingFields() const
{
    // The order matters: the first entry becomes the section to scroll to, which the map in
    // validate could not supply, since it sorts by key.
    QList<std::pair<QString, QString>> missing;
    if (_merchant.trimmed().isEmpty())
        missing.append({QStringLiteral("merchant"), QStringLiteral("Merchant")});
    if (!parseDemoDate(_date))
        missing.append({QStringLiteral("date"), QStringLiteral("Date")});
    if (demoItemTokens(_items).isEmpty())
        missing.append({QStringLiteral("items"), QStringLiteral("Items")});
    if (!isIncome() && !_category)
        missing.append({QStringLiteral("category"), QStringLiteral("Category")});
    if (!parseDemoAmount(_amount))
        missing.append({QStringLiteral("amount"), amountLabel()});
    return missing;
}

bool DemoReceiptForm::validate()
{
    QVariantMap errors;
    if (_merchant.trimmed().isEmpty())
        errors.insert(QStringLiteral("merchant"), QStringLiteral("Enter a merchant name"));
    if (_date.trimmed().isEmpty())
        errors.insert(QStringLiteral("date"), QStringLiteral("Enter a date"));
    else if (!parseDemoDate(_date))
        errors.insert(QStringLiteral("date"), QStringLiteral("Use D/M/YYYY"));
    if (demoItemTokens(_items).isEmpty())
        errors.insert(QStringLiteral("items"), QStringLiteral("Add at least one item."));
    if (!isIncome() && !_category)
        errors.insert(QStringLiteral("category"), QStringLiteral("Please select a category."));
    if (!parseDemoAmount(_amount))
        errors.insert(QStringLiteral("amount"), QStringLiteral("Enter an amount"));
    // The tax may be blank but not unreadable. It has no entry in missingFields, so a bad tax
    // alone blocks the save with an empty "Missing" line and no scrolling.
    if (!_tax.trimmed().isEmpty() && !parseDecimalStrict(_tax.trimmed()))
        errors.insert(QStringLiteral("tax"), QStringLiteral("Invalid amount"));
    if (errors != _errors) {
        _errors = errors;
        emit errorsChanged();
    }
    return errors.isEmpty();
}

void DemoReceiptForm::submit()
{
    runDetached(save());
}

QCoro::Task<> DemoReceiptForm::save()
{
    // A second press while a save runs (or its dialog shows) adds nothing.
    if (_saving || _loading)
        co_return;
    if (!validate()) {
        const QList<std::pair<QString, QString>> missing = missingFields();
        QString text = QStringLiteral("Please fix the fields highlighted in red before saving.");
        QStringList labels;
        for (const auto &entry : missing)
            labels.append(entry.second);
        _missingFieldsLine = labels.isEmpty() ? QString() : QStringLiteral("Missing: %1.").arg(labels.join(QStringLiteral(", ")));
        _missingFieldsText = text;
        _firstMissingSection = missing.isEmpty() ? QString() : missing.first().first;
        _missingFieldsShown = true;
        emit missingFieldsChanged();
        co_return;
    }
    // Set before the first wait and cleared only once the confirmation has closed, so the guard
    // above covers the steps and the dialog alike.
    _saving = true;
    DemoReceipt receipt;
    receipt.type = _type;
    receipt.merchant = _merchant.trimmed();
    // validate has just accepted both fields with the same parsers, so the optionals dereferenced
    // here and on the next line hold values.
    receipt.date = *parseDemoDate(_date);
    receipt.amount = *parseDemoAmount(_amount);
    if (!isIncome())
        receipt.category = _category;
    receipt.itemsText = demoItemTokens(_items).join(QStringLiteral(", "));
    receipt.notes = _notes.trimmed();
    receipt.taxAmount = parseDecimalStrict(_tax.trimmed()).value_or(0.0);

    std::weak_ptr<bool> alive = _alive;
    // The real form's four steps, played without writing anything.
    for (int step = 0; step < 4; ++step) {
        _saveStep = step;
        emit saveChanged();
        co_await _clock.sleep(saveStepTime);
        if (!alive.lock())
            co_return;
    }
    // Leaves the steps without a signal yet; the one at the end announces this together with the
    // new countdown, so there is no moment with neither showing.
    _saveStep = -1;
    // The real form's "Saved" confirmation, for an entry made only to be shown.
    ReceiptEntry entry;
    entry.rowId = QStringLiteral("demo");
    entry.date = QDateTime(receipt.date, QTime(0, 0));
    entry.merchant = receipt.merchant;
    entry.amount = receipt.amount;
    entry.category = receipt.category.value_or(QString());
    entry.type = receipt.type == DemoReceiptType::income ? ReceiptType::income : ReceiptType::expense;
    entry.items = demoItemTokens(_items);
    entry.createdAt = _clock.now();
    entry.taxAmount = receipt.taxAmount;
    _savedSummaryRows = summaryRowList(saveSummaryOfEntry(entry, demoRegion()));
    // Copies the receipt, because this coroutine has ended by the time the callback runs. _saving
    // is released first, and the fields are cleared before the next load so that nothing old shows
    // while it waits.
    _afterSaved = [this, receipt] {
        _saving = false;
        if (_host.onReceiptAdded)
            _host.onReceiptAdded(receipt);
        clearFields();
        autoLoad();
    };
    _savedCountdown = std::make_unique<SaveConfirmationCountdown>(_clock, [this] { savedClosed(); });
    _savedCountdown->onTick = [this] { emit saveChanged(); };
    emit saveChanged();
}

void DemoReceiptForm::continueAfterSaved()
{
    if (_savedCountdown && _savedCountdown->isOpen())
        _savedCountdown->close(); // calls savedClosed
}

// Signals first, so the dialog can go before the fields are emptied. The exchange takes the
// callback out before calling it, so a second close finds nothing to run.
void DemoReceiptForm::savedClosed()
{
    emit saveChanged();
    if (std::function<void()> after = std::exchange(_afterSaved, {}))
        after();
}

void DemoReceiptForm::closeMissingFields()
{
    if (!_missingFieldsShown)
        return;
    // The dialog is closed and announced before the scroll is requested, so the form is in view
    // again when it moves.
    _missingFieldsShown = false;
    emit missingFieldsChanged();
    if (!_firstMissingSection.isEmpty())
        emit scrollToSection(_firstMissingSection);
}

void DemoReceiptForm::clearFields()
{
    _merchant.clear();
    _date.clear();
    _items.clear();
    _amount.clear();
    _tax.clear();
    _notes.clear();
    _category.reset();
    _sample.reset();
    _ocrData.reset();
    // Lets the next receipt's amount set the tax again.
    _taxEdited = false;
    if (!_errors.isEmpty()) {
        _errors.clear();
        emit errorsChanged();
    }
    emit merchantChanged();
    emit dateChanged();
    emit itemsChanged();
    emit amountChanged();
    emit taxChanged();
    emit notesChanged();
    emit categoryChanged();
    emit chipsChanged();
    emit summaryChanged();
    emit headerChanged();
}

} // namespace pq
