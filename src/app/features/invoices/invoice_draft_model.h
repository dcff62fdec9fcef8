#pragma once
// The editable draft of one invoice or quote behind the create screen: customer, number, dates,
// line drafts, template, tax rate, prices-include-tax switch, discount and notes, with the live
// totals. It reads the region, the invoice settings, the unit names and the saved clients it is
// given and writes nothing anywhere; the save reads it (lineItems, totals, clientAddressJoined).
#include "core/client.h"
#include "core/invoice_arithmetic.h"
#include "core/invoice_record.h"
#include "core/invoice_settings.h"
#include "core/number_text.h"
#include "core/region_config.h"
#include "features/receipts/entry_form_view_rules.h"

#include <QAbstractListModel>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pq {

// A number of the invoice form: the trimmed text as a decimal, 0 when it is not one (or below
// 0: the fields only take non-negative numbers).
double invoiceFormNumber(const QString &text);

// What the editor shows for a figure it cannot work out (one made from a number beyond what a
// document takes): never a figure such as 0.00 or "inf" that reads as a result.
inline const QString notComputableText = QStringLiteral("\u2014");

class InvoiceLineDraft : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the draft.")
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(QString quantityText READ quantityText WRITE setQuantityText NOTIFY quantityTextChanged)
    Q_PROPERTY(QString unit READ unit WRITE setUnit NOTIFY unitChanged)
    Q_PROPERTY(QString unitPriceText READ unitPriceText WRITE setUnitPriceText NOTIFY unitPriceTextChanged)
    // The line's tax as an amount; a write from the screen is the user's.
    Q_PROPERTY(QString taxText READ taxText WRITE setTaxText NOTIFY taxTextChanged)
    Q_PROPERTY(bool customUnit READ customUnit NOTIFY unitChanged)
    Q_PROPERTY(bool taxManuallyEdited READ taxManuallyEdited NOTIFY taxTextChanged)
    // The drop-down's entry: a unit name, "Custom..." or "" (nothing chosen).
    Q_PROPERTY(QString unitChoice READ unitChoice NOTIFY unitChanged)
    // quantity × unit price, two decimals (before tax and discount), or notComputableText while
    // the quantity, the unit price or their product is beyond what a document takes.
    Q_PROPERTY(QString amountText READ amountText NOTIFY amountChanged)
    // The same with the currency sign, as the card shows it.
    Q_PROPERTY(QString amountShown READ amountShown NOTIFY amountChanged)
    // Why a number of the line is refused, said at its field; empty while it is taken. The
    // amount's is said only while both its factors are taken (each says its own otherwise).
    Q_PROPERTY(QString quantityProblem READ quantityProblem NOTIFY amountChanged)
    Q_PROPERTY(QString unitPriceProblem READ unitPriceProblem NOTIFY amountChanged)
    Q_PROPERTY(QString amountProblem READ amountProblem NOTIFY amountChanged)
    Q_PROPERTY(QString taxProblem READ taxProblem NOTIFY taxTextChanged)
    // What the empty tax field shows while no tax could be proposed (notComputableText).
    Q_PROPERTY(QString taxPlaceholder READ taxPlaceholder NOTIFY taxTextChanged)

public:
    explicit InvoiceLineDraft(QObject *parent = nullptr);

    QString description() const { return _description; }
    void setDescription(const QString &text);
    QString quantityText() const { return _quantity; }
    void setQuantityText(const QString &text);
    QString unit() const { return _unit; }
    void setUnit(const QString &text);
    QString unitPriceText() const { return _unitPrice; }
    void setUnitPriceText(const QString &text);
    QString taxText() const { return _tax; }
    void setTaxText(const QString &text);
    bool customUnit() const { return _customUnit; }
    bool taxManuallyEdited() const { return _taxManuallyEdited; }
    QString unitChoice() const;
    QString amountText() const;
    QString amountShown() const;
    QString quantityProblem() const;
    QString unitPriceProblem() const;
    QString amountProblem() const;
    QString taxProblem() const;
    QString taxPlaceholder() const { return _taxNotComputable ? notComputableText : QString(); }

    double quantity() const { return invoiceFormNumber(_quantity); }
    double unitPrice() const { return invoiceFormNumber(_unitPrice); }
    // quantity × unit price; nothing while it, the quantity or the unit price is beyond what a
    // document takes.
    std::optional<double> computedAmount() const;

    // The form writes a proposed tax: not counted as the user's.
    void fillTax(const QString &text);
    // The form could not work out the tax to propose: the field is emptied and shows so.
    void clearProposedTax();
    // Loaded from a stored line: its tax is the stored one and is never recomputed.
    void markTaxManual();
    // A choice of the unit drop-down.
    Q_INVOKABLE void chooseUnit(const QString &choice);
    void setUnitNames(const QStringList &names);
    void setCurrencySign(const QString &sign);

signals:
    void descriptionChanged();
    void quantityTextChanged();
    void unitChanged();
    void unitPriceTextChanged();
    void taxTextChanged();
    void amountChanged();

private:
    QString _description;
    QString _quantity = QStringLiteral("1");
    QString _unit;
    QString _unitPrice;
    QString _tax;
    bool _customUnit = false;
    bool _taxManuallyEdited = false;
    bool _autoFillingTax = false;
    bool _taxNotComputable = false;
    QStringList _unitNames;
    QString _currencySign = QStringLiteral("$");
};

// The draft's lines as the editor lists them. A change is told row by row, so adding or
// removing a line makes or drops that line's card only: a new list would rebuild every card,
// which a long document feels on each added line.
class InvoiceLineList : public QAbstractListModel
{
    Q_OBJECT
public:
    InvoiceLineList(const QList<InvoiceLineDraft *> &lines, QObject *parent) : QAbstractListModel(parent), _lines(lines) {}

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_lines.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    friend class InvoiceDraftModel;
    const QList<InvoiceLineDraft *> &_lines;
};

class InvoiceDraftModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the create screen.")
    Q_PROPERTY(QString customerName READ customerName WRITE setCustomerName NOTIFY customerChanged)
    Q_PROPERTY(QString addressLine1 READ addressLine1 WRITE setAddressLine1 NOTIFY customerChanged)
    Q_PROPERTY(QString addressLine2 READ addressLine2 WRITE setAddressLine2 NOTIFY customerChanged)
    Q_PROPERTY(QString city READ city WRITE setCity NOTIFY customerChanged)
    Q_PROPERTY(QString state READ state WRITE setState NOTIFY customerChanged)
    Q_PROPERTY(QString postcode READ postcode WRITE setPostcode NOTIFY customerChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY customerChanged)
    Q_PROPERTY(QString businessNumber READ businessNumber WRITE setBusinessNumber NOTIFY customerChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY numberChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY notesChanged)
    Q_PROPERTY(QString taxRateText READ taxRateText WRITE setTaxRateText NOTIFY taxRateTextChanged)
    Q_PROPERTY(QString discountText READ discountText WRITE setDiscountText NOTIFY totalsChanged)
    Q_PROPERTY(bool pricesIncludeTax READ pricesIncludeTax WRITE setPricesIncludeTax NOTIFY pricesIncludeTaxChanged)
    Q_PROPERTY(bool quote READ isQuote NOTIFY kindChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
    Q_PROPERTY(int templateIndex READ templateIndex WRITE setTemplateIndex NOTIFY templateChanged)
    Q_PROPERTY(QString issueDateText READ issueDateText NOTIFY datesChanged)
    Q_PROPERTY(QString dueDateText READ dueDateText NOTIFY datesChanged)
    // What the date pickers start on: the issue date, and the due date or else the issue date,
    // each at the start of its local day (a QML Date keeps that instant).
    Q_PROPERTY(QDateTime issuePickerStart READ issuePickerStart NOTIFY datesChanged)
    Q_PROPERTY(QDateTime duePickerStart READ duePickerStart NOTIFY datesChanged)
    Q_PROPERTY(QAbstractItemModel *lines READ lineList CONSTANT)
    Q_PROPERTY(bool canRemoveLines READ canRemoveLines NOTIFY linesChanged)
    Q_PROPERTY(QStringList unitNames READ unitNames NOTIFY unitNamesChanged)
    Q_PROPERTY(bool regionLoaded READ regionLoaded NOTIFY regionChanged)
    Q_PROPERTY(bool hasTax READ hasTax NOTIFY regionChanged)
    Q_PROPERTY(QString taxName READ taxName NOTIFY regionChanged)
    Q_PROPERTY(QString currencySign READ currencySign NOTIFY regionChanged)
    Q_PROPERTY(QString businessNumberFieldLabel READ businessNumberFieldLabel NOTIFY regionChanged)
    Q_PROPERTY(QString subtotalText READ subtotalText NOTIFY totalsChanged)
    Q_PROPERTY(QString taxTotalText READ taxTotalText NOTIFY totalsChanged)
    Q_PROPERTY(QString discountAmountText READ discountAmountText NOTIFY totalsChanged)
    Q_PROPERTY(bool showDiscountRow READ showDiscountRow NOTIFY totalsChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY totalsChanged)
    // The four figures as the totals card shows them: with the currency sign (the discount
    // after "-"), or notComputableText while a number of the document is refused.
    Q_PROPERTY(QString subtotalShown READ subtotalShown NOTIFY totalsChanged)
    Q_PROPERTY(QString taxTotalShown READ taxTotalShown NOTIFY totalsChanged)
    Q_PROPERTY(QString discountShown READ discountShown NOTIFY totalsChanged)
    Q_PROPERTY(QString totalShown READ totalShown NOTIFY totalsChanged)
    // Why the tax rate or the discount is refused, said at its field; empty while taken.
    Q_PROPERTY(QString taxRateProblem READ taxRateProblem NOTIFY totalsChanged)
    Q_PROPERTY(QString discountProblem READ discountProblem NOTIFY totalsChanged)
    // Why the document cannot be drawn on its one page (characters no font can print, or too
    // many lines for its notes and details, saying how many fit); empty while it can.
    Q_PROPERTY(QString pageFitProblem READ pageFitProblem NOTIFY pageFitChanged)
    // Why the figures cannot be issued (a value or the tax rate beyond the largest amount, also
    // one typed with more digits than a number holds); empty while fine.
    Q_PROPERTY(QString amountProblem READ amountProblem NOTIFY totalsChanged)

public:
    // A new document starts with `kind`; an edited record's kind wins. `now`: the issue date.
    InvoiceDraftModel(std::optional<InvoiceRecord> editing, InvoiceRecordKind kind, QDateTime now,
                      QObject *parent = nullptr);
    ~InvoiceDraftModel() override;

    // ---- What the screen reads from the shared state ----
    void setRegion(std::optional<RegionConfig> region);
    // settled: the settings have finished loading (with a value or none); a new document's
    // number is proposed only then, so it never comes from the defaults while the stored
    // counter is on its way.
    void setSettings(std::optional<InvoiceSettings> settings, bool settled);
    void setUnitNames(QStringList names);
    void setClients(QList<Client> clients);
    // The counters whose numbers the Invoices tab already carries: a new document's proposal
    // skips them, and only them.
    void setTakenCounters(QSet<int> invoices, QSet<int> quotes);
    // The counter the proposed number of a new document of the current kind is made from.
    int proposedCounter() const;
    // The document has been stored as this record: from now on the form edits it, so saving
    // again never issues its number a second time.
    void markSaved(InvoiceRecord record);
    // The stored logo's picture, downloaded: the page check draws it as the save will.
    void setLogo(const QString &fileId, const QByteArray &bytes);

    // ---- Customer ----
    QString customerName() const { return _customerName; }
    void setCustomerName(const QString &text);
    QString addressLine1() const { return _client.addressLine1; }
    void setAddressLine1(const QString &text);
    QString addressLine2() const { return _client.addressLine2; }
    void setAddressLine2(const QString &text);
    QString city() const { return _client.city; }
    void setCity(const QString &text);
    QString state() const { return _client.state; }
    void setState(const QString &text);
    QString postcode() const { return _client.postcode; }
    void setPostcode(const QString &text);
    QString email() const { return _client.email; }
    void setEmail(const QString &text);
    QString businessNumber() const { return _client.businessNumber; }
    void setBusinessNumber(const QString &text);
    // Names of saved clients containing the typed text (ignoring case), in the clients' order.
    QStringList suggestions() const;
    // A suggestion chosen: its name, and the details of the first client of exactly that name.
    Q_INVOKABLE void chooseSuggestion(const QString &name);
    void applyClient(const Client &client);

    // ---- Document ----
    QString number() const { return _number; }
    void setNumber(const QString &text);
    QString notes() const { return _notes; }
    void setNotes(const QString &text);
    InvoiceRecordKind kind() const { return _kind; }
    bool isQuote() const { return _kind == InvoiceRecordKind::quote; }
    bool editing() const { return _editing.has_value(); }
    const std::optional<InvoiceRecord> &editedRecord() const { return _editing; }
    // A new document only: the kind and its proposed number (a typed number is replaced).
    Q_INVOKABLE void setKind(bool quote);
    InvoiceTemplate templateKind() const { return _template; }
    int templateIndex() const { return int(_template); }
    void setTemplateIndex(int index);
    QDateTime issueDate() const { return _issueDate; }
    std::optional<QDateTime> dueDate() const { return _dueDate; }
    void setIssueDate(const QDateTime &date);
    void setDueDate(const QDateTime &date);
    QString issueDateText() const { return formatDocumentDate(_issueDate); }
    QString dueDateText() const;
    QDate issueDay() const { return _issueDate.date(); }
    QDate dueDayOrIssueDay() const { return _dueDate ? _dueDate->date() : _issueDate.date(); }
    QDateTime issuePickerStart() const { return issueDay().startOfDay(); }
    QDateTime duePickerStart() const { return dueDayOrIssueDay().startOfDay(); }
    // A day picked for the issue or the due date; days outside the pickers' range are refused.
    Q_INVOKABLE bool pickIssueDay(const QDate &day);
    Q_INVOKABLE bool pickDueDay(const QDate &day);
    // A day typed as dd/MM/yyyy; false (nothing changes) when it is not one in range.
    Q_INVOKABLE bool pickIssueDayText(const QString &text) { return pickIssueDay(parseDocumentDay(text)); }
    Q_INVOKABLE bool pickDueDayText(const QString &text) { return pickDueDay(parseDocumentDay(text)); }
    static QDate parseDocumentDay(const QString &text);
    static QDate firstPickableDay() { return QDate(2000, 1, 1); }
    static QDate lastPickableDay() { return QDate(2100, 1, 1); }

    // ---- Lines ----
    const QList<InvoiceLineDraft *> &lines() const { return _lines; }
    QAbstractItemModel *lineList() const { return _lineList; }
    bool canRemoveLines() const { return _lines.size() >= 2; }
    Q_INVOKABLE void addLine();
    Q_INVOKABLE void removeLine(int index);
    QStringList unitNames() const { return _unitNames; }

    // ---- Tax, discount, totals ----
    QString taxRateText() const { return _taxRate; }
    void setTaxRateText(const QString &text);
    bool pricesIncludeTax() const { return _pricesIncludeTax; }
    void setPricesIncludeTax(bool on);
    QString discountText() const { return _discount; }
    void setDiscountText(const QString &text);

    bool regionLoaded() const { return _region.has_value(); }
    const std::optional<RegionConfig> &region() const { return _region; }
    bool hasTax() const { return _region && !_region->taxName.isEmpty(); }
    QString taxName() const { return _region ? _region->taxName : QString(); }
    QString currencySign() const;
    QString businessNumberFieldLabel() const;
    bool defaultsApplied() const { return _defaultsApplied; }

    // The described lines, trimmed and parsed, in order.
    QList<InvoiceLineItem> lineItems() const;
    // Subtotal before the discount, the discount applied, the tax after it and the total; all 0
    // without a region.
    DocumentTotals totals() const;
    // Each figure with two decimals, or notComputableText while one is not (totalsComputable).
    QString subtotalText() const { return totalsFigureText(&DocumentTotals::subtotal); }
    QString taxTotalText() const { return totalsFigureText(&DocumentTotals::tax); }
    QString discountAmountText() const { return totalsFigureText(&DocumentTotals::discount); }
    bool showDiscountRow() const { return totalsComputable() && totals().discount > 0; }
    QString totalText() const { return totalsFigureText(&DocumentTotals::total); }
    QString subtotalShown() const { return shownMoney(subtotalText()); }
    QString taxTotalShown() const { return shownMoney(taxTotalText()); }
    QString discountShown() const { return totalsComputable() ? QStringLiteral("-") + shownMoney(discountAmountText()) : notComputableText; }
    QString totalShown() const { return shownMoney(totalText()); }
    QString pageFitProblem() const { return _pageFitProblem; }
    QString amountProblem() const;
    // The totals are worked out only while no number of the document is refused (amountProblem):
    // one beyond what a document takes makes them meaningless.
    bool totalsComputable() const { return amountProblem().isEmpty(); }
    QString taxRateProblem() const;
    QString discountProblem() const;
    // The rate the document's line taxes are proposed at, kept with the record; none when the
    // workspace has no tax.
    std::optional<double> documentTaxRate() const;
    // City, state and postcode on one line under the address lines, as records keep it.
    QString clientAddressJoined() const;
    // The seven customer texts and the name, each trimmed.
    Client clientDetails() const;

signals:
    void customerChanged();
    void suggestionsChanged();
    void numberChanged();
    void notesChanged();
    void taxRateTextChanged();
    void pricesIncludeTaxChanged();
    void kindChanged();
    void editingChanged();
    void templateChanged();
    void datesChanged();
    void linesChanged();
    void unitNamesChanged();
    void regionChanged();
    void totalsChanged();
    void pageFitChanged();

private:
    InvoiceSettings settingsOrDefaults() const { return _settings.value_or(InvoiceSettings{}); }
    void maybeApplyDefaults();
    void applyNewDocumentDefaults(const InvoiceSettings &settings);
    void applyRecord(const InvoiceRecord &record);
    InvoiceLineDraft *makeLine();
    // The tax rate line taxes are proposed at: the typed rate, 0 when it is no number or beyond
    // the largest.
    double proposalRate() const;
    QString totalsFigureText(double DocumentTotals::*figure) const;
    QString shownMoney(const QString &text) const;
    void recomputeLineTaxDefault(InvoiceLineDraft *line);
    void recomputeAllLineTaxDefaults();
    void setCustomerText(QString Client::*field, const QString &text);
    void clearLines();
    // The page check runs once per event-loop turn after any change that can move the layout.
    void schedulePageFitCheck();
    void checkPageFit();

    std::optional<InvoiceRecord> _editing;
    std::optional<RegionConfig> _region;
    std::optional<InvoiceSettings> _settings;
    bool _settingsSettled = false;
    QSet<int> _takenInvoiceCounters;
    QSet<int> _takenQuoteCounters;
    QStringList _unitNames;
    QList<Client> _clients;

    QString _customerName;
    Client _client; // the seven customer texts (the name lives in _customerName)
    QString _number;
    QString _notes;
    QString _taxRate;
    QString _discount;
    QDateTime _issueDate;
    std::optional<QDateTime> _dueDate;
    InvoiceRecordKind _kind;
    InvoiceTemplate _template = InvoiceTemplate::classic;
    bool _pricesIncludeTax = true;
    QList<InvoiceLineDraft *> _lines;
    InvoiceLineList *_lineList = nullptr;
    bool _defaultsApplied = false;
    bool _pageFitCheckPending = false;
    QString _pageFitProblem;
    std::optional<std::pair<QString, QByteArray>> _logo; // file id and picture
};

} // namespace pq
