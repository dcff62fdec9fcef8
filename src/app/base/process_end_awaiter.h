#pragma once
#include <QMetaObject>
#include <QObject>
#include <QProcess>

#include <coroutine>
#include <utility>

namespace pq {

// Resumes the awaiting coroutine once the process has ended (and been reaped) or failed to
// start. The awaiter lives in the coroutine frame, so the connections die with it.
class ProcessEndAwaiter
{
public:
    explicit ProcessEndAwaiter(QProcess *process) : _process(process) {}
    ~ProcessEndAwaiter() { disconnectAll(); }
    bool await_ready() const noexcept { return _process->state() == QProcess::NotRunning; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        _handle = handle;
        _finished = QObject::connect(_process, &QProcess::finished, _process, [this] { resume(); });
        _error = QObject::connect(_process, &QProcess::errorOccurred, _process, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                resume();
        });
    }
    void await_resume() const noexcept {}

private:
    void disconnectAll()
    {
        QObject::disconnect(_finished);
        QObject::disconnect(_error);
    }
    void resume()
    {
        disconnectAll();
        if (auto handle = std::exchange(_handle, {}))
            handle.resume();
    }

    QProcess *_process;
    std::coroutine_handle<> _handle;
    QMetaObject::Connection _finished;
    QMetaObject::Connection _error;
};

} // namespace pq
