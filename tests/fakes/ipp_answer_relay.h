#pragma once
// A TCP relay on 127.0.0.1 in front of a real IPP printer that loses chosen answers: the
// printer gets every request whole and answers it, and the client gets that answer, nothing
// (the connection is closed once the printer has answered), or an HTTP 200 whose body is not
// IPP. Each IPP request comes on a connection of its own, so the choice is made per request.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

namespace pq::fake {

class IppAnswerRelay : public QObject
{
public:
    enum class Answer { Pass, Drop, Unreadable };
    // Chooses for each request by its IPP operation and the number of earlier requests with the
    // same operation.
    using Rule = std::function<Answer(quint16 operation, int sameOperationBefore)>;

    explicit IppAnswerRelay(quint16 printerPort);
    ~IppAnswerRelay() override;

    QString uri() const; // ipp://127.0.0.1:<port>/ipp/print
    void setRule(Rule rule) { _rule = std::move(rule); }
    // The operations of the requests passed on whole, in order (a connection that breaks
    // off inside its request is not counted).
    const QList<quint16> &operations() const { return _operations; }
    // Answers the printer gave that the client never got.
    int answersLost() const { return _answersLost; }

private:
    struct Link;
    void onNewConnection();
    void fromClient(Link &link);
    void fromPrinter(Link &link);

    quint16 _printerPort;
    QTcpServer _server;
    Rule _rule;
    std::vector<std::unique_ptr<Link>> _links;
    QList<quint16> _operations;
    int _answersLost = 0;
};

} // namespace pq::fake
