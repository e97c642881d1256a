// The one-file frame as the single-file tests build it: scripted prompts, the frame and its two result windows, in a
// temporary folder for the fixtures. Each test's init() and cleanup() call OpenFrame() and CloseFrame().
#pragma once

#include "DupRemovedForm.h"
#include "FakePrompts.h"
#include "OneRemoverFrame.h"
#include "ResultForm.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A file's bytes; none when it cannot be read.
inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TOneRemoverFixture : public QObject
{
protected:
    QTemporaryDir FDir;
    std::unique_ptr<TFakePrompts> FPrompts;
    std::unique_ptr<TFrmResult> FFrmResult;
    std::unique_ptr<TFrmDupRemovedResult> FFrmDupRemovedResult;
    std::unique_ptr<TFrameOneRemover> FFrame;

    void OpenFrame()
    {
        FPrompts = std::make_unique<TFakePrompts>();
        FFrame = std::make_unique<TFrameOneRemover>(*FPrompts);
        FFrmResult = std::make_unique<TFrmResult>(*FPrompts);
        FFrmDupRemovedResult = std::make_unique<TFrmDupRemovedResult>(*FPrompts);
        FFrame->SetResultWindows(*FFrmResult, *FFrmDupRemovedResult);
        FFrame->InitFrame();
    }

    // The frame goes first: it refers to the result windows and the prompts.
    void CloseFrame()
    {
        FFrame.reset();
        FFrmDupRemovedResult.reset();
        FFrmResult.reset();
        FPrompts.reset();
    }
};
