/*
 * Checks a wanted mail address token while the user types. An edit cancels the pending timer and
 * takes a new sequence number; a well-formed token that differs from the current one then starts a
 * delayed check. Its answer is stored only if the dialog is still open and the number is still the
 * latest. The helper line, its tone and the save button are worked out from that state whenever
 * they are read.
 */
#include "features/email/edit_address_dialog.h"

#include "base/error_info.h"
#include "base/run_detached.h"
#include "services/email/inbound_receipt_service.h"
#include "ui/error_detail.h"

#include <QPointer>

namespace pq {

// helperTone tells the cases apart by comparing these texts, so they must stay different from each
// other.
const QString EditAddressDialog::formatText = QStringLiteral("3-40 characters: lowercase letters, digits, and hyphens only.");
const QString EditAddressDialog::checkingText = QStringLiteral("Checking availability…");
const QString EditAddressDialog::takenText = QStringLiteral("Already taken — try another.");
const QString EditAddressDialog::availableText = QStringLiteral("Available.");
const QString EditAddressDialog::checkFailedText = QStringLiteral("Couldn't check whether this address is free.");

namespace {
bool isLetterOrDigit(QChar c)
{
    // Spelled out as ASCII ranges because QChar's own letter test would also accept é. Capitals
    // fail, so text has to go through addressTokenOf first.
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}
} // namespace

bool isValidAddressToken(const QString &token)
{
    if (token.size() < 3 || token.size() > 40)
        return false;
    for (const QChar c : token)
        if (!isLetterOrDigit(c) && c != QLatin1Char('-'))
            return false;
    // The length test above ensures that front and back exist. "a-b" passes, while "-ab" and "ab-"
    // fail.
    return isLetterOrDigit(token.front()) && isLetterOrDigit(token.back());
}

QString addressTokenOf(const QString &text)
{
    // " My-Shop " becomes "my-shop"; the result may still be invalid.
    return text.trimmed().toLower();
}

EditAddressDialog::EditAddressDialog(Clock &clock, AvailabilityCheck check, QString inboundMailDomain, QObject *parent)
    : QObject(parent), _clock(clock), _check(std::move(check)), _domain(std::move(inboundMailDomain))
{
}

EditAddressDialog::~EditAddressDialog()
{
    if (_timer)
        _timer->cancel();
}

QString EditAddressDialog::helperText() const
{
    const QString t = token();
    if (t == _current || t.isEmpty() || !isValidAddressToken(t))
        return formatText;
    // Tested before the answers, because setText keeps the previous availability during a new
    // check and it would otherwise be shown for the new text.
    if (_checking)
        return checkingText;
    // An unset optional equals neither false nor true, so an unknown availability falls through to
    // the lines below.
    if (_available == false)
        return takenText;
    if (_available == true)
        return availableText;
    if (_checkProblem)
        return _checkProblem->isEmpty() ? checkFailedText : checkFailedText + QLatin1Char(' ') + *_checkProblem;
    return formatText;
}

QString EditAddressDialog::helperTone() const
{
    const QString text = helperText();
    // Matched by its beginning, since the reason may follow the fixed text.
    if (text == takenText || (_checkProblem && text.startsWith(checkFailedText)))
        return QStringLiteral("error");
    if (text == availableText)
        return QStringLiteral("ok");
    return QStringLiteral("normal");
}

bool EditAddressDialog::saveEnabled() const
{
    const QString t = token();
    if (t.isEmpty())
        return false;
    // The unchanged token needs no check. For another one, an unknown availability is accepted, so
    // a failed check doesn't block saving; a taken address or a running check does.
    return t == _current || (isValidAddressToken(t) && _available != false && !_checking);
}

void EditAddressDialog::begin(const QString &currentToken)
{
    if (_timer)
        _timer->cancel();
    ++_sequence; // an answer to an earlier opening is stale
    _current = currentToken;
    _text = currentToken;
    _checking = false;
    _available.reset();
    _checkProblem.reset();
    _open = true;
    // The signals come after all fields are reset, so a listener sees the new opening as a whole.
    emit textChanged();
    emit stateChanged();
    emit openChanged();
}

void EditAddressDialog::setText(const QString &text)
{
    if (!_open)
        return;
    // Only the signal depends on a change; setting the same text again still restarts the check.
    if (_text != text) {
        _text = text;
        emit textChanged();
    }
    if (_timer)
        _timer->cancel();
    const QString t = token();
    if (t != _current && isValidAddressToken(t)) {
        const quint64 sequence = ++_sequence;
        // Raised now and not when the timer fires, so saving is blocked during the delay too.
        setChecking(true, _available);
        QPointer<EditAddressDialog> self(this);
        _timer = _clock.schedule(checkDelay, [self, sequence, t] {
            if (self && self->_open && self->_sequence == sequence)
                runDetached(runCheck(self, sequence, self->_check, t));
        });
    } else {
        // Advanced even though no check starts, so a late answer for the earlier text can't be
        // applied to this one.
        ++_sequence;
        setChecking(false, std::nullopt);
    }
}

// Takes everything by value, so it can finish after the dialog has been destroyed.
QCoro::Task<> EditAddressDialog::runCheck(QPointer<EditAddressDialog> self, quint64 sequence, AvailabilityCheck check,
                                          QString token)
{
    std::optional<bool> answer;
    std::optional<QString> problem;
    try {
        answer = co_await check(std::move(token));
    } catch (const std::exception &error) {
        // The availability stays unknown, and the helper line says why in the user's words.
        problem = errorBannerMessage(ErrorInfo::current());
    } catch (...) {
        // An empty string still marks a failure, only one without a reason to show; an unset
        // problem means that none occurred.
        problem = QString();
    }
    if (!self || !self->_open || self->_sequence != sequence)
        co_return; // a newer keystroke or a closed dialog: this answer is stale
    self->setChecking(false, answer, std::move(problem));
}

void EditAddressDialog::setChecking(bool checking, std::optional<bool> available, std::optional<QString> checkProblem)
{
    _checking = checking;
    _available = available;
    _checkProblem = std::move(checkProblem);
    emit stateChanged(); // also when only the text changed: the helper line may too
}

void EditAddressDialog::cancel()
{
    close();
}

std::optional<QString> EditAddressDialog::accept()
{
    if (!_open || !saveEnabled())
        return std::nullopt;
    // Read before close, whose signals could lead a listener to open the dialog again with other
    // text.
    const QString t = token();
    close();
    return t;
}

void EditAddressDialog::close()
{
    if (_timer)
        _timer->cancel();
    // Makes an answer still on its way stale, even if the dialog is opened again before it
    // arrives.
    ++_sequence;
    _checking = false;
    _checkProblem.reset();
    // Closing a dialog that is already closed doesn't announce openChanged again.
    if (_open) {
        _open = false;
        emit openChanged();
    }
    emit stateChanged();
}

} // namespace pq
