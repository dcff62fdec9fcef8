#pragma once
// "Rubbish": the files discarded into the workspace's Rubbish folder, each with a tick, and
// moving the ticked ones back into the receipt inbox. Files that failed to move stay ticked,
// so the button retries exactly those. Nothing is ever deleted from here.
#include "core/app_workspace.h"
#include "services/google/drive_service.h"
#include "ui/row_list_model.h"
#include "ui/screen_controller.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pq {

class RubbishService;

struct RubbishRow
{
    QString id;
    QString name;
    QString subtitle; // the MIME type, and what kind of document an invoice PDF is
    bool pdf = false;
    bool selected = false;
    bool operator==(const RubbishRow &) const = default;
};

class RubbishController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // "loading", "error", "empty", "list"
    Q_PROPERTY(QString listState READ listState NOTIFY listChanged)
    Q_PROPERTY(QString listMessage READ listMessage NOTIFY listChanged)
    // A failed listing: its line, details and Retry (retryLoad).
    Q_PROPERTY(pq::FailedLoad listFailure READ listFailure NOTIFY listChanged)
    Q_PROPERTY(QAbstractListModel *files READ files CONSTANT)
    // "", "Select all" or "Clear"
    Q_PROPERTY(QString selectionAction READ selectionAction NOTIFY selectionChanged)
    Q_PROPERTY(QString restoreLabel READ restoreLabel NOTIFY selectionChanged)
    Q_PROPERTY(bool restoreEnabled READ restoreEnabled NOTIFY selectionChanged)
    Q_PROPERTY(bool restoring READ restoring NOTIFY restoringChanged)
    Q_PROPERTY(pq::ErrorDetail restoreError READ restoreError NOTIFY restoringChanged)
    Q_PROPERTY(bool hasRestoreError READ hasRestoreError NOTIFY restoringChanged)

public:
    explicit RubbishController(const ScreenContext &context, QObject *parent = nullptr);
    ~RubbishController() override;

    QString listState() const { return _listState; }
    QString listMessage() const { return _listMessage; }
    const FailedLoad &listFailure() const { return _listFailure; }
    QAbstractListModel *files() const { return _rows; }
    QString selectionAction() const;
    QString restoreLabel() const;
    bool restoreEnabled() const { return !_restoring && !_selection.isEmpty(); }
    bool restoring() const { return _restoring; }
    ErrorDetail restoreError() const { return _restoreError; }
    bool hasRestoreError() const { return _restoreError.present(); }

    // Lists the folder again after its listing failed.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void setSelected(const QString &fileId, bool selected);
    Q_INVOKABLE void selectAllOrClear();
    Q_INVOKABLE void restoreSelected();

    // What tests read.
    const QStringList &selection() const { return _selection; }
    const std::vector<RubbishRow> &rows() const { return _rows->rows(); }

signals:
    void listChanged();
    void selectionChanged();
    void restoringChanged();

private:
    void onWorkspace();
    void load();
    static QCoro::Task<> loadInto(QPointer<RubbishController> self, std::shared_ptr<RubbishService> service,
                                  std::optional<QString> folderId, int generation);
    QCoro::Task<> runRestore();
    void showRows();

    std::optional<AppWorkspace> _workspace;
    bool _loadStarted = false;
    int _generation = 0;
    QString _listState = QStringLiteral("loading");
    QString _listMessage;
    FailedLoad _listFailure;
    QList<DriveFileSummary> _listed;
    QStringList _selection;
    bool _restoring = false;
    ErrorDetail _restoreError;
    RowsModel<RubbishRow> *_rows;
};

} // namespace pq
