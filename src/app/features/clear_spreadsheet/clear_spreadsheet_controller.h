/*
 * Presents a destructive job to QML as one screen state: the years to tick, a question, a progress
 * view and a failure. The properties fall into groups that share a notify signal, and most getters
 * read a field or work a value out on demand. Code that changes a field therefore has to emit the
 * signal of each group that reads it, or the screen keeps the old value. Two dialogs take part of
 * their state from presence alone: the question is open while _confirm holds a promise, and
 * progress has started once _progress holds a value.
 */
#pragma once
// "Clear Spreadsheet": choose financial years, confirm what to delete for them (two ticks),
// and watch the run in a progress dialog that cannot be dismissed; the result is one message,
// a failure stays in the banner and the button offers "Retry".
#include "core/app_workspace.h"
#include "services/housekeeping/clear_spreadsheet_service.h"
#include "ui/row_list_model.h"
#include "ui/screen_controller.h"

#include <QPromise>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pq {

// One line of the year list; the defaulted equality compares label and tick together, so a row
// whose tick alone changed counts as different.
struct ClearYearRow
{
    QString label;
    bool selected = false;
    bool operator==(const ClearYearRow &) const = default;
};

class ClearSpreadsheetController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // "loading", "error", "empty" or "list"
    Q_PROPERTY(QString listState READ listState NOTIFY listChanged)
    Q_PROPERTY(QString listMessage READ listMessage NOTIFY listChanged)
    // A failed read of the years: its line, details and Retry (retryLoad).
    Q_PROPERTY(pq::FailedLoad listFailure READ listFailure NOTIFY listChanged)
    Q_PROPERTY(QAbstractListModel *years READ years CONSTANT)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    Q_PROPERTY(QString destination READ destination NOTIFY selectionChanged)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY selectionChanged)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY selectionChanged)
    // The confirmation with its two ticks.
    Q_PROPERTY(bool confirming READ confirming NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY confirmChanged)
    Q_PROPERTY(bool includeReceipts READ includeReceipts NOTIFY confirmChanged)
    Q_PROPERTY(bool includeInvoices READ includeInvoices NOTIFY confirmChanged)
    Q_PROPERTY(QString receiptsSubtitle READ receiptsSubtitle NOTIFY confirmChanged)
    Q_PROPERTY(QString invoicesSubtitle READ invoicesSubtitle CONSTANT)
    // The progress dialog.
    Q_PROPERTY(bool progressOpen READ progressOpen NOTIFY progressChanged)
    Q_PROPERTY(bool progressStarted READ progressStarted NOTIFY progressChanged)
    Q_PROPERTY(QString progressYearLine READ progressYearLine NOTIFY progressChanged)
    Q_PROPERTY(QString progressPhase READ progressPhase NOTIFY progressChanged)
    Q_PROPERTY(bool progressDeterminate READ progressDeterminate NOTIFY progressChanged)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(QString progressCountLine READ progressCountLine NOTIFY progressChanged)
    Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY failureChanged)
    Q_PROPERTY(pq::ErrorDetail failure READ failure NOTIFY failureChanged)

public:
    explicit ClearSpreadsheetController(const ScreenContext &context, QObject *parent = nullptr);
    ~ClearSpreadsheetController() override;

    // Only the clearing itself counts as busy; reading the list of years does not.
    bool busy() const override { return _clearing; }
    QString listState() const { return _listState; }
    QString listMessage() const { return _listMessage; }
    const FailedLoad &listFailure() const { return _listFailure; }
    QAbstractListModel *years() const { return _rows; }
    bool allSelected() const;
    QString destination() const;
    QString buttonLabel() const;
    // Depends on _clearing as well as on the selection, yet its property is notified by
    // selectionChanged alone, so that signal is also needed when a run starts or ends.
    bool buttonEnabled() const { return !_clearing && !_selection.isEmpty(); }
    // True exactly while the promise is held; dropping the pointer closes the question, and
    // confirmChanged has to follow for QML to notice.
    bool confirming() const { return bool(_confirm); }
    QString confirmTitle() const;
    QString confirmText() const;
    bool includeReceipts() const { return _includeReceipts; }
    bool includeInvoices() const { return _includeInvoices; }
    QString receiptsSubtitle() const;
    // Static because its property is CONSTANT: with no notify signal, the text must not depend on
    // anything that changes.
    static QString invoicesSubtitle();
    bool progressOpen() const { return _progressOpen; }
    // Separate from progressOpen, so the dialog can be open before the first ClearProgress has
    // arrived.
    bool progressStarted() const { return bool(_progress); }
    QString progressYearLine() const;
    QString progressPhase() const;
    bool progressDeterminate() const;
    double progressValue() const;
    QString progressCountLine() const;
    bool hasFailure() const { return _failure.present(); }
    ErrorDetail failure() const { return _failure; }

    // Reads the years again after their read failed.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void setSelected(const QString &label, bool selected);
    Q_INVOKABLE void setAllSelected(bool selected);
    Q_INVOKABLE void setDestination(const QString &destination);
    Q_INVOKABLE void confirmAndClear();
    Q_INVOKABLE void setIncludeReceipts(bool on);
    Q_INVOKABLE void setIncludeInvoices(bool on);
    Q_INVOKABLE void answerConfirm(bool yes);

    // What tests read.
    const QStringList &selection() const { return _selection; }
    const std::vector<ClearYearRow> &rows() const { return _rows->rows(); }
    const std::optional<ClearProgress> &progress() const { return _progress; }

signals:
    void listChanged();
    void selectionChanged();
    void confirmChanged();
    void progressChanged();
    void failureChanged();

private:
    void load();
    // A static coroutine that takes its arguments by value, because they must outlast the call
    // that starts it. The QPointer becomes null when the controller is deleted, so self has to be
    // tested again after each wait.
    static QCoro::Task<> loadInto(QPointer<ClearSpreadsheetController> self, std::optional<QString> cashbook,
                                  int generation);
    QCoro::Task<> clearFlow();
    QStringList chosenYears() const;
    void showRows();

    QStringList _labels;
    // The ticked years, held by label; an empty list is what disables the button.
    QStringList _selection;
    QString _listState = QStringLiteral("loading");
    QString _listMessage;
    FailedLoad _listFailure;
    int _generation = 0;
    bool _loadStarted = false;
    ClearDestination _destination = ClearDestination::rubbish;
    bool _clearing = false;
    ErrorDetail _failure;
    // QPromise cannot be copied, so a shared pointer is what allows more than one holder of the
    // same pending answer.
    std::shared_ptr<QPromise<bool>> _confirm;
    // Receipts start ticked and invoices do not, so including invoices takes a deliberate tick.
    bool _includeReceipts = true;
    bool _includeInvoices = false;
    bool _progressOpen = false;
    std::optional<ClearProgress> _progress;
    // Has no initial value here, so the constructor has to set it before years() or rows() can be
    // called.
    RowsModel<ClearYearRow> *_rows;
};

} // namespace pq
