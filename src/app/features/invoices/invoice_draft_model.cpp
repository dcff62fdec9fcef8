#include "features/invoices/invoice_draft_model.h"

#include <algorithm>
#include "features/invoices/invoice_details_page_fit.h"
#include "services/invoices/invoice_pdf_service.h"

#include <QTimer>

#include <cmath>
#include <utility>

namespace pq {

double invoiceFormNumber(const QString &text)
{
    const std::optional<double> value = parseDecimalStrict(text.trimmed());
    return value && *value > 0 ? *value : 0.0;
}

namespace {

// 10 → "10", 2.5 → "2.5", 1e15 → "1000000000000000": whole numbers without a point, others in
// their shortest form, never with an exponent the field would not read.
QString wholeOrShortest(double value)
{
    QString text = shortestDecimal(value);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

// A number of the form as its limits see it: digits too many for a double are beyond every
// limit, where the arithmetic reads them as no number (0).
double checkedFormNumber(const QString &text)
{
    const std::optional<double> value = parseDecimalUnbounded(text.trimmed());
    return value && *value > 0 ? *value : 0.0;
}

// Why a number typed into the form is refused, `subject` naming it; empty while it is taken.
QString refusedNumberText(const QString &text, const QString &subject)
{
    return beyondLargestInvoiceAmount(checkedFormNumber(text)) ? aboveLargestInvoiceAmountText(subject) : QString();
}

// A stored amount put back into its field: two decimals, unless that would change it (a unit
// price of 0.145), so reopening and saving unchanged keeps the document's totals.
QString storedAmountText(double value)
{
    const QString money = formatMoney(value);
    return parseDecimalStrict(money) == value ? money : shortestDecimal(value);
}

// A stored tax rate put into its field: 10 → "10", 12.5 → "12.50", and a finer rate as it is
// (9.975), so the lines get the tax of the rate stored and the document keeps that rate.
QString rateFieldText(double rate)
{
    return rate == 0 ? QString() : decimalFieldText(rate);
}

} // namespace

// ---- InvoiceLineDraft ----

InvoiceLineDraft::InvoiceLineDraft(QObject *parent) : QObject(parent) {}

void InvoiceLineDraft::setDescription(const QString &text)
{
    if (_description == text)
        return;
    _description = text;
    emit descriptionChanged();
}

void InvoiceLineDraft::setQuantityText(const QString &text)
{
    if (_quantity == text)
        return;
    _quantity = text;
    emit quantityTextChanged();
    emit amountChanged();
}

void InvoiceLineDraft::setUnit(const QString &text)
{
    if (_unit == text)
        return;
    _unit = text;
    emit unitChanged();
}

void InvoiceLineDraft::setUnitPriceText(const QString &text)
{
    if (_unitPrice == text)
        return;
    _unitPrice = text;
    emit unitPriceTextChanged();
    emit amountChanged();
}

void InvoiceLineDraft::setTaxText(const QString &text)
{
    if (_tax == text)
        return;
    _tax = text;
    if (!_autoFillingTax) {
        _taxManuallyEdited = true;
        _taxNotComputable = false;
    }
    emit taxTextChanged();
}

void InvoiceLineDraft::fillTax(const QString &text)
{
    const bool wasNotComputable = std::exchange(_taxNotComputable, false);
    _autoFillingTax = true;
    setTaxText(text);
    _autoFillingTax = false;
    if (wasNotComputable && text.isEmpty())
        emit taxTextChanged();
}

void InvoiceLineDraft::clearProposedTax()
{
    const bool was = std::exchange(_taxNotComputable, true);
    _autoFillingTax = true;
    setTaxText(QString());
    _autoFillingTax = false;
    if (!was)
        emit taxTextChanged();
}

void InvoiceLineDraft::markTaxManual()
{
    if (_taxManuallyEdited)
        return;
    _taxManuallyEdited = true;
    emit taxTextChanged();
}

QString InvoiceLineDraft::unitChoice() const
{
    return shownUnitChoice(_unitNames, _unit, _customUnit);
}

void InvoiceLineDraft::chooseUnit(const QString &choice)
{
    if (choice == customUnitChoice) {
        _customUnit = true;
        _unit.clear();
    } else {
        _customUnit = false;
        _unit = choice;
    }
    emit unitChanged();
}

void InvoiceLineDraft::setUnitNames(const QStringList &names)
{
    if (_unitNames == names)
        return;
    _unitNames = names;
    emit unitChanged();
}

std::optional<double> InvoiceLineDraft::computedAmount() const
{
    const double quantity = checkedFormNumber(_quantity);
    const double unitPrice = checkedFormNumber(_unitPrice);
    const double amount = quantity * unitPrice;
    if (beyondLargestInvoiceAmount(quantity) || beyondLargestInvoiceAmount(unitPrice) || beyondLargestInvoiceAmount(amount))
        return std::nullopt;
    return amount;
}

QString InvoiceLineDraft::amountText() const
{
    const std::optional<double> amount = computedAmount();
    return amount ? formatMoney(*amount) : notComputableText;
}

QString InvoiceLineDraft::amountShown() const
{
    const std::optional<double> amount = computedAmount();
    return amount ? _currencySign + formatMoney(*amount) : notComputableText;
}

QString InvoiceLineDraft::quantityProblem() const
{
    return refusedNumberText(_quantity, QStringLiteral("The quantity"));
}

QString InvoiceLineDraft::unitPriceProblem() const
{
    return refusedNumberText(_unitPrice, QStringLiteral("The unit price"));
}

QString InvoiceLineDraft::amountProblem() const
{
    // A refused factor is said at its own field.
    if (computedAmount() || !quantityProblem().isEmpty() || !unitPriceProblem().isEmpty())
        return QString();
    return aboveLargestInvoiceAmountText(QStringLiteral("The amount"));
}

QString InvoiceLineDraft::taxProblem() const
{
    return refusedNumberText(_tax, QStringLiteral("The tax"));
}

void InvoiceLineDraft::setCurrencySign(const QString &sign)
{
    if (_currencySign == sign)
        return;
    _currencySign = sign;
    emit amountChanged();
}

// ---- InvoiceLineList ----

QVariant InvoiceLineList::data(const QModelIndex &index, int role) const
{
    if (role != Qt::UserRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return QVariant::fromValue<QObject *>(_lines.at(index.row()));
}

QHash<int, QByteArray> InvoiceLineList::roleNames() const
{
    return {{Qt::UserRole, "lineDraft"}};
}

// ---- InvoiceDraftModel ----

InvoiceDraftModel::InvoiceDraftModel(std::optional<InvoiceRecord> editing, InvoiceRecordKind kind, QDateTime now,
                                     QObject *parent)
    : QObject(parent), _editing(std::move(editing)), _issueDate(std::move(now)),
      _kind(_editing ? _editing->kind : kind)
{
    _lines.append(makeLine());
    _lineList = new InvoiceLineList(_lines, this);
    for (auto changed : {&InvoiceDraftModel::customerChanged, &InvoiceDraftModel::numberChanged,
                         &InvoiceDraftModel::notesChanged, &InvoiceDraftModel::kindChanged,
                         &InvoiceDraftModel::templateChanged, &InvoiceDraftModel::linesChanged,
                         &InvoiceDraftModel::regionChanged, &InvoiceDraftModel::totalsChanged})
        connect(this, changed, this, &InvoiceDraftModel::schedulePageFitCheck);
}

InvoiceDraftModel::~InvoiceDraftModel() = default;

void InvoiceDraftModel::setRegion(std::optional<RegionConfig> region)
{
    if (_region == region)
        return;
    _region = std::move(region);
    for (InvoiceLineDraft *line : std::as_const(_lines))
        line->setCurrencySign(currencySign());
    emit regionChanged();
    emit totalsChanged();
    maybeApplyDefaults();
}

void InvoiceDraftModel::setSettings(std::optional<InvoiceSettings> settings, bool settled)
{
    _settings = std::move(settings);
    _settingsSettled = settled;
    maybeApplyDefaults();
    schedulePageFitCheck();
}

void InvoiceDraftModel::schedulePageFitCheck()
{
    if (_pageFitCheckPending)
        return;
    _pageFitCheckPending = true;
    QTimer::singleShot(0, this, &InvoiceDraftModel::checkPageFit);
}

void InvoiceDraftModel::checkPageFit()
{
    _pageFitCheckPending = false;
    QString problem;
    if (_region) {
        // The document as the save will draw it, with the stored logo once it has been
        // downloaded (its shape sets how much room the business's name and address keep, and
        // so the header's height). Until then a square of the logo box's height stands in.
        const InvoiceSettings settings = settingsOrDefaults();
        InvoicePdfRequest r;
        r.applyStyle(settings.style, settings.style.accentOverride.value_or(QColor(Qt::black)));
        if (!settings.logoFileId.isEmpty())
            r.logoBytes = _logo && _logo->first == settings.logoFileId ? _logo->second : invoiceLogoStandIn();
        r.businessNumberLabel = _region->businessNumberLabel;
        r.currencySymbol = _region->currencySymbol;
        r.taxName = _region->taxName;
        r.showTax = !_region->taxName.isEmpty();
        const Client client = clientDetails();
        r.clientName = client.name;
        r.clientAddress = clientAddressJoined();
        r.clientEmail = client.email;
        r.clientBusinessNumber = client.businessNumber;
        r.number = _number.trimmed();
        r.issueDate = _issueDate;
        r.lineItems = lineItems();
        r.notes = _notes.trimmed();
        r.templateKind = _template;
        r.pricesIncludeTax = _pricesIncludeTax;
        r.discount = totals().discount;
        r.settings = settings;
        r.paymentInstructions = settings.paymentInstructions;
        r.paypalMeUsername = isQuote() ? QString() : settings.paypalMeUsername;
        if (isQuote())
            r.titleOverride = settings.quoteHeading;
        if (const QString unprintable = InvoicePdfService::unprintableCharacters(r); !unprintable.isEmpty())
            problem = QStringLiteral("No font can print these characters: ") + unprintable
                + QStringLiteral(". Replace or remove them before saving.");
        else if (const std::optional<int> fit = InvoicePdfService::linesThatFitIfTooMany(r))
            // Not even one line: the invoicing details, not this document, may be what leaves no room.
            problem = *fit == 0 && invoiceDetailsLeaveNoRoom(r) ? invoiceDetailsLeaveNoRoomText()
                                                                : InvoicePdfService::tooManyLinesText(*fit).text();
    }
    if (problem == _pageFitProblem)
        return;
    _pageFitProblem = problem;
    emit pageFitChanged();
}

void InvoiceDraftModel::setLogo(const QString &fileId, const QByteArray &bytes)
{
    _logo = std::make_pair(fileId, bytes);
    schedulePageFitCheck();
}

void InvoiceDraftModel::setTakenCounters(QSet<int> invoices, QSet<int> quotes)
{
    _takenInvoiceCounters = std::move(invoices);
    _takenQuoteCounters = std::move(quotes);
}

int InvoiceDraftModel::proposedCounter() const
{
    const InvoiceSettings settings = settingsOrDefaults();
    return isQuote() ? firstFreeDocumentCounter(settings.nextQuoteNumber, _takenQuoteCounters)
                     : firstFreeDocumentCounter(settings.nextInvoiceNumber, _takenInvoiceCounters);
}

void InvoiceDraftModel::markSaved(InvoiceRecord record)
{
    _editing = std::move(record);
    emit editingChanged();
}

void InvoiceDraftModel::setUnitNames(QStringList names)
{
    if (_unitNames == names)
        return;
    _unitNames = std::move(names);
    for (InvoiceLineDraft *line : std::as_const(_lines))
        line->setUnitNames(_unitNames);
    emit unitNamesChanged();
}

void InvoiceDraftModel::setClients(QList<Client> clients)
{
    if (_clients == clients)
        return;
    _clients = std::move(clients);
    emit suggestionsChanged();
}

// ---- Customer ----

void InvoiceDraftModel::setCustomerName(const QString &text)
{
    if (_customerName == text)
        return;
    _customerName = text;
    emit customerChanged();
    emit suggestionsChanged();
}

void InvoiceDraftModel::setCustomerText(QString Client::*field, const QString &text)
{
    if (_client.*field == text)
        return;
    _client.*field = text;
    emit customerChanged();
}

void InvoiceDraftModel::setAddressLine1(const QString &text) { setCustomerText(&Client::addressLine1, text); }
void InvoiceDraftModel::setAddressLine2(const QString &text) { setCustomerText(&Client::addressLine2, text); }
void InvoiceDraftModel::setCity(const QString &text) { setCustomerText(&Client::city, text); }
void InvoiceDraftModel::setState(const QString &text) { setCustomerText(&Client::state, text); }
void InvoiceDraftModel::setPostcode(const QString &text) { setCustomerText(&Client::postcode, text); }
void InvoiceDraftModel::setEmail(const QString &text) { setCustomerText(&Client::email, text); }
void InvoiceDraftModel::setBusinessNumber(const QString &text) { setCustomerText(&Client::businessNumber, text); }

QStringList InvoiceDraftModel::suggestions() const
{
    const QString typed = _customerName.trimmed().toLower();
    QStringList names;
    if (typed.isEmpty())
        return names;
    for (const Client &client : _clients) {
        if (client.name.toLower().contains(typed))
            names << client.name;
    }
    return names;
}

void InvoiceDraftModel::chooseSuggestion(const QString &name)
{
    setCustomerName(name);
    for (const Client &client : std::as_const(_clients)) {
        if (client.name == name) {
            applyClient(client);
            return;
        }
    }
}

void InvoiceDraftModel::applyClient(const Client &client)
{
    Client details = client;
    details.name.clear();
    if (_client == details)
        return;
    _client = details;
    emit customerChanged();
}

Client InvoiceDraftModel::clientDetails() const
{
    Client c;
    c.name = _customerName.trimmed();
    c.addressLine1 = _client.addressLine1.trimmed();
    c.addressLine2 = _client.addressLine2.trimmed();
    c.city = _client.city.trimmed();
    c.state = _client.state.trimmed();
    c.postcode = _client.postcode.trimmed();
    c.email = _client.email.trimmed();
    c.businessNumber = _client.businessNumber.trimmed();
    return c;
}

QString InvoiceDraftModel::clientAddressJoined() const
{
    const Client c = clientDetails();
    return joinAddress(c.addressLine1, c.addressLine2, c.city, c.state, c.postcode);
}

// ---- Document ----

void InvoiceDraftModel::setNumber(const QString &text)
{
    if (_number == text)
        return;
    _number = text;
    emit numberChanged();
    maybeApplyDefaults();
}

void InvoiceDraftModel::setNotes(const QString &text)
{
    if (_notes == text)
        return;
    _notes = text;
    emit notesChanged();
}

void InvoiceDraftModel::setKind(bool quote)
{
    if (_editing)
        return;
    const InvoiceRecordKind kind = quote ? InvoiceRecordKind::quote : InvoiceRecordKind::invoice;
    const bool changed = kind != _kind;
    _kind = kind;
    if (changed)
        emit kindChanged();
    setNumber(proposedDocumentNumber(kind, proposedCounter()));
}

void InvoiceDraftModel::setTemplateIndex(int index)
{
    if (index < int(InvoiceTemplate::classic) || index > int(InvoiceTemplate::bold))
        return;
    const auto value = InvoiceTemplate(index);
    if (_template == value)
        return;
    _template = value;
    emit templateChanged();
}

void InvoiceDraftModel::setIssueDate(const QDateTime &date)
{
    _issueDate = date;
    emit datesChanged();
}

void InvoiceDraftModel::setDueDate(const QDateTime &date)
{
    _dueDate = date;
    emit datesChanged();
}

bool InvoiceDraftModel::pickIssueDay(const QDate &day)
{
    if (!day.isValid() || day < firstPickableDay() || day > lastPickableDay())
        return false;
    setIssueDate(QDateTime(day, _issueDate.time()));
    return true;
}

bool InvoiceDraftModel::pickDueDay(const QDate &day)
{
    if (!day.isValid() || day < firstPickableDay() || day > lastPickableDay())
        return false;
    setDueDate(QDateTime(day, _dueDate ? _dueDate->time() : _issueDate.time()));
    return true;
}

QDate InvoiceDraftModel::parseDocumentDay(const QString &text)
{
    const QStringList parts = text.trimmed().split(u'/');
    if (parts.size() != 3)
        return QDate();
    bool okDay = false, okMonth = false, okYear = false;
    const int day = parts[0].toInt(&okDay);
    const int month = parts[1].toInt(&okMonth);
    const int year = parts[2].toInt(&okYear);
    if (!okDay || !okMonth || !okYear || parts[2].size() != 4)
        return QDate();
    return QDate(year, month, day);
}

QString InvoiceDraftModel::dueDateText() const
{
    return _dueDate ? formatDocumentDate(*_dueDate) : QStringLiteral("Not set");
}

// ---- Lines ----

InvoiceLineDraft *InvoiceDraftModel::makeLine()
{
    auto *line = new InvoiceLineDraft(this);
    line->setUnitNames(_unitNames);
    line->setCurrencySign(currencySign());
    connect(line, &InvoiceLineDraft::descriptionChanged, this, &InvoiceDraftModel::totalsChanged);
    connect(line, &InvoiceLineDraft::taxTextChanged, this, &InvoiceDraftModel::totalsChanged);
    connect(line, &InvoiceLineDraft::unitChanged, this, &InvoiceDraftModel::schedulePageFitCheck);
    const auto amounts = [this, line] {
        recomputeLineTaxDefault(line);
        emit totalsChanged();
    };
    connect(line, &InvoiceLineDraft::quantityTextChanged, this, amounts);
    connect(line, &InvoiceLineDraft::unitPriceTextChanged, this, amounts);
    return line;
}

void InvoiceDraftModel::addLine()
{
    InvoiceLineDraft *line = makeLine();
    recomputeLineTaxDefault(line);
    const int row = int(_lines.size());
    _lineList->beginInsertRows({}, row, row);
    _lines.append(line);
    _lineList->endInsertRows();
    emit linesChanged();
    emit totalsChanged();
}

void InvoiceDraftModel::removeLine(int index)
{
    if (_lines.size() < 2 || index < 0 || index >= _lines.size())
        return;
    _lineList->beginRemoveRows({}, index, index);
    InvoiceLineDraft *line = _lines.takeAt(index);
    _lineList->endRemoveRows();
    emit linesChanged();
    emit totalsChanged();
    // QML may still hold the object for the rest of this turn.
    line->deleteLater();
}

void InvoiceDraftModel::clearLines()
{
    for (InvoiceLineDraft *line : std::as_const(_lines))
        line->deleteLater();
    _lines.clear();
}

void InvoiceDraftModel::recomputeLineTaxDefault(InvoiceLineDraft *line)
{
    if (line->taxManuallyEdited() || !hasTax())
        return;
    // Nothing is proposed from a number the document refuses: 0.00 would read as a result.
    if (!line->computedAmount() || !taxRateProblem().isEmpty()) {
        line->clearProposedTax();
        return;
    }
    const double rate = proposalRate();
    line->fillTax(formatMoney(proposedLineTax(line->quantity(), line->unitPrice(), rate, _pricesIncludeTax)));
}

void InvoiceDraftModel::recomputeAllLineTaxDefaults()
{
    for (InvoiceLineDraft *line : std::as_const(_lines))
        recomputeLineTaxDefault(line);
}

// ---- Tax, discount, totals ----

void InvoiceDraftModel::setTaxRateText(const QString &text)
{
    if (_taxRate == text)
        return;
    _taxRate = text;
    emit taxRateTextChanged();
    recomputeAllLineTaxDefaults();
    emit totalsChanged();
}

void InvoiceDraftModel::setPricesIncludeTax(bool on)
{
    if (_pricesIncludeTax == on)
        return;
    _pricesIncludeTax = on;
    emit pricesIncludeTaxChanged();
    recomputeAllLineTaxDefaults();
    emit totalsChanged();
}

void InvoiceDraftModel::setDiscountText(const QString &text)
{
    if (_discount == text)
        return;
    _discount = text;
    emit totalsChanged();
}

QString InvoiceDraftModel::currencySign() const
{
    return _region ? _region->currencySymbol : QStringLiteral("$");
}

QString InvoiceDraftModel::businessNumberFieldLabel() const
{
    if (!_region || _region->businessNumberLabel.isEmpty())
        return QStringLiteral("Client business number");
    return QStringLiteral("Client ") + _region->businessNumberLabel;
}

QList<InvoiceLineItem> InvoiceDraftModel::lineItems() const
{
    QList<InvoiceLineItem> items;
    for (const InvoiceLineDraft *line : _lines) {
        const QString description = line->description().trimmed();
        if (description.isEmpty())
            continue;
        InvoiceLineItem item;
        item.description = description;
        item.quantity = line->quantity();
        item.unit = line->unit().trimmed();
        item.unitPrice = line->unitPrice();
        item.taxAmount = invoiceFormNumber(line->taxText());
        items << item;
    }
    return items;
}

DocumentTotals InvoiceDraftModel::totals() const
{
    if (!_region)
        return {};
    return documentTotals(lineItems(), hasTax(), _pricesIncludeTax, invoiceFormNumber(_discount));
}

std::optional<double> InvoiceDraftModel::documentTaxRate() const
{
    if (!hasTax())
        return std::nullopt;
    return proposalRate();
}

double InvoiceDraftModel::proposalRate() const
{
    // A rate beyond the largest is refused (taxRateProblem) and proposes nothing meanwhile: on a
    // large line it would make a tax no double holds.
    const double rate = checkedFormNumber(_taxRate);
    return rate <= largestInvoiceAmount ? rate : 0.0;
}

QString InvoiceDraftModel::totalsFigureText(double DocumentTotals::*figure) const
{
    return totalsComputable() ? formatMoney(totals().*figure) : notComputableText;
}

QString InvoiceDraftModel::shownMoney(const QString &text) const
{
    return text == notComputableText ? text : currencySign() + text;
}

QString InvoiceDraftModel::taxRateProblem() const
{
    // Without a tax the rate field is hidden and its text unused.
    return hasTax() ? refusedNumberText(_taxRate, QStringLiteral("The ") + taxName() + QStringLiteral(" rate")) : QString();
}

QString InvoiceDraftModel::discountProblem() const
{
    return refusedNumberText(_discount, QStringLiteral("The discount"));
}

QString InvoiceDraftModel::amountProblem() const
{
    if (const QString rate = taxRateProblem(); !rate.isEmpty())
        return rate;
    // Every line as typed, numbered as shown.
    QList<InvoiceLineItem> shown;
    for (const InvoiceLineDraft *line : _lines)
        shown.append(InvoiceLineItem{QString(), checkedFormNumber(line->quantityText()), QString(),
                                     checkedFormNumber(line->unitPriceText()), checkedFormNumber(line->taxText())});
    const std::optional<UserWords> problem = invoiceAmountProblem(shown, checkedFormNumber(_discount), totals());
    return problem ? problem->text() : QString();
}

// ---- Defaults ----

void InvoiceDraftModel::maybeApplyDefaults()
{
    if (_defaultsApplied || !_region || !_number.isEmpty())
        return;
    if (_editing) {
        _defaultsApplied = true;
        applyRecord(*_editing);
        return;
    }
    if (!_settingsSettled)
        return;
    _defaultsApplied = true;
    applyNewDocumentDefaults(settingsOrDefaults());
}

void InvoiceDraftModel::applyNewDocumentDefaults(const InvoiceSettings &settings)
{
    setNumber(proposedDocumentNumber(_kind, proposedCounter()));
    setNotes(settings.defaultNotes);
    setTaxRateText(rateFieldText(_region->defaultTaxRatePercent));
    setPricesIncludeTax(_region->taxInclusive);
    setTemplateIndex(int(invoiceTemplateFromName(settings.templateId)));
    setDueDate(_issueDate.addDays(settings.defaultPaymentTermDays));
}

void InvoiceDraftModel::applyRecord(const InvoiceRecord &record)
{
    setCustomerName(record.clientName);
    Client details;
    details.addressLine1 = record.clientAddressLine1;
    details.addressLine2 = record.clientAddressLine2;
    details.city = record.clientCity;
    details.state = record.clientState;
    details.postcode = record.clientPostcode;
    details.email = record.clientEmail;
    details.businessNumber = record.clientBusinessNumber;
    applyClient(details);
    setNumber(record.number);
    setNotes(record.notes);
    setDiscountText(record.discountAmount == 0 ? QString() : formatMoney(record.discountAmount));
    // The rate the document was made with; one worked back from rounded figures is only for
    // documents stored without it.
    const std::optional<double> rate = storedTaxRatePercent(record);
    setTaxRateText(!rate ? QString() : record.taxRatePercent ? rateFieldText(*rate) : formatMoney(*rate));
    // The choice the document was made with: the lines keep their gross prices and taxes, so
    // reading them the other way would change the totals.
    setPricesIncludeTax(storedPricesIncludeTax(record));
    _issueDate = record.issueDate;
    _dueDate = record.dueDate;
    emit datesChanged();
    setTemplateIndex(int(invoiceTemplateFromName(record.templateId)));

    _lineList->beginResetModel();
    clearLines();
    for (const InvoiceLineItem &item : record.lineItems) {
        InvoiceLineDraft *line = makeLine();
        line->setDescription(item.description);
        line->setQuantityText(wholeOrShortest(item.quantity));
        line->setUnit(item.unit);
        line->setUnitPriceText(storedAmountText(item.unitPrice));
        // A stored tax the document's rate gives for its line was filled in, so it follows a
        // corrected quantity, price or rate as a new line's does; one that differs was typed
        // and stays.
        const QString storedTax = storedAmountText(item.taxAmount);
        const bool typed = !hasTax()
                           || formatMoney(item.taxAmount)
                                  != formatMoney(proposedLineTax(line->quantity(), line->unitPrice(), proposalRate(),
                                                                 _pricesIncludeTax));
        if (typed) {
            line->markTaxManual();
            line->setTaxText(storedTax);
        } else {
            line->fillTax(storedTax);
        }
        _lines.append(line);
    }
    // A record always keeps a line to type into.
    if (_lines.isEmpty())
        _lines.append(makeLine());
    _lineList->endResetModel();
    emit linesChanged();
    emit totalsChanged();
}

} // namespace pq
