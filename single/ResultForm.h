// TFrmResult: the modal window that shows the duplicate-node report under its title line. Created once and
// reused; every showing replaces the caption, the title, the text and the highlighting.
#pragma once

#include "EditorFrameUnit.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class IPrompts;
class QFrame;
class QLabel;
class TFrameEditor;
class TResultFile;

// The layout both result windows share: the title panel above a read-only editor frame that shows only
// Select All, Copy, Save and Syntax highlight, and a note line under it, shown only when it has something to say.
void BuildResultWindow(QDialog& window, IPrompts& prompts, QFrame*& panel, QLabel*& title, TFrameEditor*& editor,
                       QLabel*& note);
// Sets the note line; an empty text hides it.
void SetResultNote(QLabel& note, const QString& text);
// Shows a result file in the editor frame's large view, with a Save that copies that file to the chosen name
// (nothing is written before the save dialog's own overwrite confirmation). saved runs after a save.
bool ShowResultFile(IPrompts& prompts, QDialog& window, TFrameEditor& editor, const TResultFile& file,
                    const std::function<void(const QString&)>& saved);

class TFrmResult : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmResult(IPrompts& prompts, QWidget* parent = nullptr);

    // Fills the window (note, when given, goes under the text) and shows it modally; returns when the user
    // closes it.
    void ShowReport(const QString& caption, const QString& title, bool highlight, TViewText text,
                    const QString& note = {});
    // As ShowReport, for a report too large for the editor, written to file and shown from there.
    void ShowLargeReport(const QString& caption, const QString& title, bool highlight, const TResultFile& file,
                         const QString& note = {});
    // The filling step of ShowReport, without showing.
    void FillReport(const QString& caption, const QString& title, bool highlight, const TViewText& text,
                    const QString& note = {});

    QFrame* Panel1 = nullptr;
    QLabel* lbTitle = nullptr;
    QLabel* lbNote = nullptr;
    TFrameEditor* FrameEditor1 = nullptr;

signals:
    // Save has written fileName.
    void FileSaved(const QString& fileName);

private:
    IPrompts& FPrompts;
};
