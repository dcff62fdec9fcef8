#pragma once
// Reads one page image with the local tesseract program, run as a child process with an
// argument list (never through a shell) in a private temporary directory.
#include "base/clock.h"
#include "services/ocr/ocr_service.h"

#include <QPointer>
#include <QProcess>
#include <QString>

namespace pq {

// Words from the TSV output (level-5 rows with text) and lines grouped by block, paragraph and
// line number; fullText is the plain-text output trimmed.
OcrResult parseTesseractOutput(const QString &plainText, const QString &tsv);

class TesseractCliOcrService final : public OcrService
{
public:
    static constexpr milliseconds runLimit{30000};

    // program and tessdataDir are absolute paths (build settings); temporary directories are
    // made inside tempRoot.
    TesseractCliOcrService(Clock &clock, QString program, QString tessdataDir, QString tempRoot,
                           milliseconds limit = runLimit);
    ~TesseractCliOcrService() override;

    QCoro::Task<OcrResult> recognizeText(QByteArray imageBytes) override;
    QCoro::Task<> dispose() override { co_return; }
    void cancel() override;

    const QString &program() const { return _program; }

private:
    Clock &_clock;
    QString _program;
    QString _tessdataDir;
    QString _tempRoot;
    milliseconds _limit;
    bool _cancelled = false;
    QPointer<QProcess> _running;
};

} // namespace pq
