#include "features/invoices/clients_screen_controller.h"

#include "services/invoices/invoices_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"
#include "ui/error_detail.h"
#include "ui/message_presenter.h"

namespace pq {

ClientsScreenController::ClientsScreenController(const ScreenContext &context, QObject *parent)
    : ScreenController(context, parent),
      _rows(new RowsModel<ClientRow>({{"name", [](const ClientRow &r) { return QVariant(r.name); }},
                                      {"subtitle", [](const ClientRow &r) { return QVariant(r.subtitle); }}},
                                     this))
{
    listen(clientsProvider, [this](const AsyncValue<QList<Client>> &) { onClients(); });
    listen(regionConfigProvider, [](const AsyncValue<std::optional<RegionConfig>> &) {});
}

QString ClientsScreenController::subtitleOf(const Client &client)
{
    QStringList parts;
    if (!client.email.trimmed().isEmpty())
        parts << client.email;
    const QString address = client.address();
    if (!address.trimmed().isEmpty())
        parts << address;
    return parts.join(QStringLiteral(" \u00B7 "));
}

void ClientsScreenController::onClients()
{
    const AsyncValue<QList<Client>> clients = container()->read(clientsProvider);
    if (clients.isLoading() && !clients.hasValue()) {
        _listState = QStringLiteral("loading");
    } else if (clients.hasError() && !clients.isLoading()) {
        _listState = QStringLiteral("error");
        _loadError = failureLine(QStringLiteral("Could not load clients: "), *clients.error());
        _loadErrorDetail = ErrorDetail::from(*clients.error());
    } else if (const QList<Client> *list = clients.valueOrNull()) {
        _listState = QStringLiteral("list");
        _clients = *list;
    }
    std::vector<ClientRow> rows;
    if (_listState == QLatin1String("list"))
        for (const Client &c : _clients)
            rows.push_back({c.name, subtitleOf(c)});
    _rows->setRows(std::move(rows));
    emit listChanged();
}

void ClientsScreenController::retryLoad()
{
    if (ProviderContainer *c = container(); c && _listState == QLatin1String("error"))
        c->invalidate(clientsProvider);
}

std::optional<Client> ClientsScreenController::clientNamed(const QString &name) const
{
    for (const Client &c : _clients)
        if (c.name == name)
            return c;
    return std::nullopt;
}

QString ClientsScreenController::dialogTitle() const
{
    return _editing ? QStringLiteral("Edit client") : QStringLiteral("Add client");
}

void ClientsScreenController::openDialog(std::optional<Client> client)
{
    if (busy())
        return;
    const AsyncValue<std::optional<RegionConfig>> region = container()->read(regionConfigProvider);
    QString label;
    if (const std::optional<RegionConfig> *config = region.valueOrNull(); config && *config)
        label = (*config)->businessNumberLabel;
    _dialogLabel = label.trimmed().isEmpty() ? QStringLiteral("Business number") : label;
    const Client c = client.value_or(Client{});
    _editing = std::move(client);
    _dialogFields = QVariantMap{{QStringLiteral("name"), c.name},
                                {QStringLiteral("addressLine1"), c.addressLine1},
                                {QStringLiteral("addressLine2"), c.addressLine2},
                                {QStringLiteral("city"), c.city},
                                {QStringLiteral("state"), c.state},
                                {QStringLiteral("postcode"), c.postcode},
                                {QStringLiteral("email"), c.email},
                                {QStringLiteral("businessNumber"), c.businessNumber}};
    _dialogOpen = true;
    emit dialogChanged();
}

void ClientsScreenController::addClient()
{
    openDialog(std::nullopt);
}

void ClientsScreenController::editClient(const QString &name)
{
    if (const std::optional<Client> client = clientNamed(name))
        openDialog(client);
}

void ClientsScreenController::setDialogField(const QString &field, const QString &value)
{
    if (!_dialogOpen || !_dialogFields.contains(field))
        return;
    _dialogFields.insert(field, value);
}

void ClientsScreenController::cancelDialog()
{
    _dialogOpen = false;
    _editing.reset();
    emit dialogChanged();
}

void ClientsScreenController::saveDialog()
{
    if (!_dialogOpen)
        return;
    const auto field = [this](const char *name) { return _dialogFields.value(QLatin1String(name)).toString().trimmed(); };
    Client client{field("name"),  field("addressLine1"), field("addressLine2"), field("city"),
                  field("state"), field("postcode"),     field("email"),        field("businessNumber")};
    if (client.name.isEmpty())
        return; // the dialog stays open
    const std::optional<Client> previous = _editing;
    _dialogOpen = false;
    _editing.reset();
    emit dialogChanged();
    const AsyncValue<std::optional<AppWorkspace>> ws = container()->read(workspaceProvider);
    if (!ws.valueOrNull() || !*ws.valueOrNull())
        return;
    const QString sheet = (*ws.valueOrNull())->referenceListsSpreadsheetId;
    std::shared_ptr<ClientService> service = container()->read(clientServiceProvider);
    run([service, sheet, client, previous]() -> QCoro::Task<> {
        QString id = sheet;
        Client saved = client;
        std::optional<Client> expected = previous;
        return service->saveClient(std::move(id), std::move(saved), std::move(expected));
    });
}

void ClientsScreenController::deleteClient(const QString &name)
{
    if (busy())
        return;
    const AsyncValue<std::optional<AppWorkspace>> ws = container()->read(workspaceProvider);
    if (!ws.valueOrNull() || !*ws.valueOrNull())
        return;
    const QString sheet = (*ws.valueOrNull())->referenceListsSpreadsheetId;
    std::shared_ptr<ClientService> service = container()->read(clientServiceProvider);
    MessagePresenter *messages = &this->messages();
    QPointer<ClientsScreenController> self(this);
    const auto ask = [self, messages, service, sheet, name]() -> QCoro::Task<bool> {
        QString title = QStringLiteral("Delete \"") + name + QStringLiteral("\"?");
        QString text = QStringLiteral("This removes \"") + name
                       + QStringLiteral("\" from your Clients list. It won't change any invoice already saved.");
        return messages->confirmDelete(std::move(title), std::move(text));
    };
    QCoro::Task<bool> question = ask();
    runDetached([](QPointer<ClientsScreenController> self, QCoro::Task<bool> question, std::shared_ptr<ClientService> service,
                   QString sheet, QString name) -> QCoro::Task<> {
        const bool yes = co_await std::move(question);
        if (!self || !yes)
            co_return;
        self->run([service, sheet, name]() -> QCoro::Task<> {
            QString id = sheet;
            QString removed = name;
            return service->deleteClient(std::move(id), std::move(removed));
        });
    }(self, std::move(question), service, sheet, name));
}

void ClientsScreenController::run(std::function<QCoro::Task<>()> change)
{
    if (actionRunning())
        return;
    QPointer<ClientsScreenController> self(this);
    runAction(std::move(change), [self] {
        if (self)
            self->container()->invalidate(clientsProvider);
    });
}

} // namespace pq
