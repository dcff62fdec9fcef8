#pragma once
// "Manage Clients": the workspace's saved clients, added and edited in a dialog and deleted
// after a question. One change at a time; a failed change stays in the banner until the next.
#include "core/client.h"
#include "ui/row_list_model.h"
#include "ui/screen_controller.h"

#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pq {

struct ClientRow
{
    QString name;
    QString subtitle; // e-mail · address, leaving out an empty one
    bool operator==(const ClientRow &) const = default;
};

class ClientsScreenController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the router.")
    // "loading", "error" or "list"
    Q_PROPERTY(QString listState READ listState NOTIFY listChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY listChanged)
    Q_PROPERTY(pq::ErrorDetail loadErrorDetail READ loadErrorDetail NOTIFY listChanged)
    Q_PROPERTY(QAbstractListModel *clients READ clients CONSTANT)
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY dialogChanged)
    // name, addressLine1, addressLine2, city, state, postcode, email, businessNumber
    Q_PROPERTY(QVariantMap dialogFields READ dialogFields NOTIFY dialogChanged)
    Q_PROPERTY(QString businessNumberLabel READ businessNumberLabel NOTIFY dialogChanged)

public:
    explicit ClientsScreenController(const ScreenContext &context, QObject *parent = nullptr);

    QString listState() const { return _listState; }
    QString loadError() const { return _loadError; }
    const ErrorDetail &loadErrorDetail() const { return _loadErrorDetail; }
    QAbstractListModel *clients() const { return _rows; }
    bool dialogOpen() const { return _dialogOpen; }
    QString dialogTitle() const;
    QVariantMap dialogFields() const { return _dialogFields; }
    QString businessNumberLabel() const { return _dialogLabel; }

    Q_INVOKABLE void addClient();
    // Reads the clients again after their load failed.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void editClient(const QString &name);
    Q_INVOKABLE void setDialogField(const QString &field, const QString &value);
    Q_INVOKABLE void saveDialog();
    Q_INVOKABLE void cancelDialog();
    Q_INVOKABLE void deleteClient(const QString &name);

    static QString subtitleOf(const Client &client);
    const std::vector<ClientRow> &rows() const { return _rows->rows(); }

signals:
    void listChanged();
    void dialogChanged();

private:
    void onClients();
    void openDialog(std::optional<Client> client);
    void run(std::function<QCoro::Task<>()> change);
    std::optional<Client> clientNamed(const QString &name) const;

    QString _listState = QStringLiteral("loading");
    QString _loadError;
    ErrorDetail _loadErrorDetail;
    QList<Client> _clients;
    RowsModel<ClientRow> *_rows;
    bool _dialogOpen = false;
    std::optional<Client> _editing;
    QVariantMap _dialogFields;
    QString _dialogLabel;
};

} // namespace pq
