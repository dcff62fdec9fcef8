#pragma once
// The duplicate comparison dialog's model: a stored row and the new entry side by side, whether
// they are identical in every recorded detail, the lines of each card, the previews of their
// files, and the awaited answer. The QML lays it out; a tap outside answers nothing.
#include "core/receipt_duplicate.h"
#include "core/receipt_entry.h"
#include "core/region_config.h"
#include "platform/state/state.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPromise>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pq {

// The lines of a card under its label: merchant, date, amount or the split lines, the tax
// when the region names one, the items.
struct DuplicateCardLine
{
    QString text;
    bool indented = false; // a split's line under the split's summary
    bool operator==(const DuplicateCardLine &) const = default;
};
QList<DuplicateCardLine> duplicateCardLines(const ReceiptEntry &entry, const RegionConfig &region);
QString duplicateDialogTitle(bool exact);
QString duplicateDialogExplanation(bool exact);

// A receipt file's first page as a small image for the preview (download, decode as an image,
// else render the first PDF page); none when it is neither. A download failure is the error.
struct ReceiptPreview
{
    QImage image;
    bool operator==(const ReceiptPreview &other) const { return image == other.image; }
};
extern const FutureProviderFamily<std::optional<ReceiptPreview>, QString> receiptPreviewProvider;

// One card's preview: "No file to preview", loading, "Preview unavailable", or the image.
class DuplicatePreview : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the duplicate dialog.")
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(QImage image READ image NOTIFY stateChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY stateChanged)

public:
    DuplicatePreview(ProviderContainer *container, std::optional<QString> fileId, QObject *parent = nullptr);
    ~DuplicatePreview() override;

    bool loading() const { return _loading; }
    QString message() const { return _message; }
    QImage image() const { return _image; }
    bool hasImage() const { return !_image.isNull(); }

signals:
    void stateChanged();

private:
    void show(const AsyncValue<std::optional<ReceiptPreview>> &state);

    bool _loading = false;
    QString _message;
    QImage _image;
    std::optional<ProviderSubscription<AsyncValue<std::optional<ReceiptPreview>>>> _subscription;
};

class DuplicateComparison : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the processing screen.")
    Q_PROPERTY(bool exact READ exact CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    Q_PROPERTY(QString existingLabel READ existingLabel CONSTANT)
    Q_PROPERTY(QString candidateLabel READ candidateLabel CONSTANT)
    Q_PROPERTY(QVariantList existingLines READ existingLineList CONSTANT)
    Q_PROPERTY(QVariantList candidateLines READ candidateLineList CONSTANT)
    Q_PROPERTY(pq::DuplicatePreview *existingPreview READ existingPreview CONSTANT)
    Q_PROPERTY(pq::DuplicatePreview *candidatePreview READ candidatePreview CONSTANT)

public:
    // The values of answer(), in the order of the buttons.
    enum Answer { SkipCancel = 0, DeleteNew = 1, DeleteExistingAndSave = 2, SaveNewAnyway = 3, Dismissed = -1 };
    Q_ENUM(Answer)

    DuplicateComparison(ProviderContainer *container, ReceiptEntry existing, ReceiptEntry candidate,
                        RegionConfig region, bool exact, QObject *parent = nullptr);
    ~DuplicateComparison() override;

    bool exact() const { return _exact; }
    QString title() const { return duplicateDialogTitle(_exact); }
    QString explanation() const { return duplicateDialogExplanation(_exact); }
    static QString existingLabel() { return QStringLiteral("📋 Existing (already saved)"); }
    static QString candidateLabel() { return QStringLiteral("📄 New (not yet saved)"); }
    const QList<DuplicateCardLine> &existingLines() const { return _existingLines; }
    const QList<DuplicateCardLine> &candidateLines() const { return _candidateLines; }
    QVariantList existingLineList() const;
    QVariantList candidateLineList() const;
    DuplicatePreview *existingPreview() const { return _existingPreview; }
    DuplicatePreview *candidatePreview() const { return _candidatePreview; }

    // Answers the dialog once; Dismissed (a tap outside) answers nothing.
    Q_INVOKABLE void answer(int value);
    bool answered() const { return _answered; }
    QCoro::Task<std::optional<DuplicateResolution>> result();

private:
    bool _exact;
    QList<DuplicateCardLine> _existingLines;
    QList<DuplicateCardLine> _candidateLines;
    DuplicatePreview *_existingPreview;
    DuplicatePreview *_candidatePreview;
    bool _answered = false;
    std::shared_ptr<QPromise<int>> _promise;
};

} // namespace pq
