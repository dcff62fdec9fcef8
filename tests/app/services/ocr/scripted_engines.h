/*
 * Each double is built around a function supplied by the test. A call is first noted in a public
 * member, then passed to that function, whose result becomes the value of the coroutine. If the
 * function throws, the exception reaches whoever awaits the task, and the call is already on
 * record.
 */
#pragma once
// Test doubles for the OCR tests: a backend caller and an OCR engine that answer from a script.
#include "base/exceptions.h"
#include "services/ocr/backend_function_caller.h"
#include "services/ocr/ocr_service.h"

#include <QList>

#include <functional>
#include <memory>

namespace pq::test {

class ScriptedFunctionCaller final : public BackendFunctionCaller
{
public:
    using Handler = std::function<nlohmann::json(const QString &name, const nlohmann::json &data)>;
    explicit ScriptedFunctionCaller(Handler handler) : _handler(std::move(handler)) {}

    using BackendFunctionCaller::callFunction;
    QCoro::Task<nlohmann::json> callFunction(QString name, nlohmann::json data, milliseconds timeout,
                                             std::function<void()> onBodySent) override
    {
        calls.append({name, data, timeout});
        // Runs before the handler answers, so the body counts as sent even if the handler then
        // throws. An empty function is skipped, since calling one would throw
        // std::bad_function_call.
        if (onBodySent)
            onBodySent();
        co_return _handler(name, data);
    }

    struct Call
    {
        QString name;
        nlohmann::json data;
        milliseconds timeout;
    };
    QList<Call> calls;

private:
    Handler _handler;
};

// Answers recognizeText from a function; records the bytes it was given.
class RecordingOcrEngine final : public OcrService
{
public:
    using Answer = std::function<OcrResult(const QByteArray &bytes)>;
    explicit RecordingOcrEngine(Answer answer) : _answer(std::move(answer)) {}

    QCoro::Task<OcrResult> recognizeText(QByteArray imageBytes) override
    {
        received.append(imageBytes);
        co_return _answer(imageBytes);
    }
    QCoro::Task<> dispose() override
    {
        ++disposed;
        co_return;
    }
    void cancel() override { ++cancelled; }

    QList<QByteArray> received;
    // Counters rather than flags, so a test can tell one call from repeated ones.
    int disposed = 0;
    int cancelled = 0;

private:
    Answer _answer;
};

} // namespace pq::test
