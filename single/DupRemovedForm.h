// TFrmDupRemovedResult: the modal window that shows a document after Remove duplicates. It borrows the
// caller's engine while it is shown, and its Save has that engine write the document in its declared encoding.
#pragma once

#include "EditorFrameUnit.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <string>

class IPrompts;
class QCheckBox;
class QFrame;
class QToolButton;
class QsciScintilla;
class QLabel;
class TDuplicateEngine;
class TFrameEditor;
class TResultFile;

// The empty-key warning of the engine's last walk, as the result windows show it; empty when it does not apply.
QString EmptyKeyNote(const TDuplicateEngine& engine);
// What the removal result adds under the document: that warning, and why a save would write the document
// re-serialised rather than cut from its source. Empty when neither applies.
QString ResultNote(const TDuplicateEngine& engine);
// The same notes from a walk's figures and the reformat reason (empty when none).
QString EmptyKeyNote(int candidates, int emptyKeys);
QString ResultNote(int candidates, int emptyKeys, const std::string& reformatReason);

class TFrmDupRemovedResult : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmDupRemovedResult(IPrompts& prompts, QWidget* parent = nullptr);

    // Shows the engine's document (text: its GetXmlText, prepared for the view) modally; the engine is held (not
    // owned) only until the window closes.
    void ShowResult(const QString& caption, const QString& title, bool highlight, TDuplicateEngine& engine,
                    TViewText text);
    // As ShowResult, for a result too large for the editor, written to file (note: what goes under it); Save
    // copies that file to the chosen name.
    void ShowLargeResult(const QString& caption, const QString& title, bool highlight, const TResultFile& file,
                         const QString& note);
    // The filling step of ShowResult, without showing or holding the engine.
    void FillResult(const QString& caption, const QString& title, bool highlight, const TDuplicateEngine& engine,
                    const TViewText& text);
    // The engine held while the window is shown; null otherwise.
    TDuplicateEngine* Engine() const { return FEngine; }

    QFrame* Panel1 = nullptr;
    QLabel* lbTitle = nullptr;
    QLabel* lbNote = nullptr;
    TFrameEditor* FrameEditor1 = nullptr;
    QToolButton* btnCompare = nullptr; // the diff of the source view against this result
    QCheckBox* cbKeepBackup = nullptr; // saving over the engine's file keeps the old one as NAME.bak

    // The view whose text the result came from (the first tab's); Compare is offered only with one.
    void SetSourceView(const QsciScintilla* view);

    void FrameEditor1btnSaveClick();
    void btnCompareClick();

signals:
    // Save has written fileName.
    void FileSaved(const QString& fileName);

private:
    IPrompts& FPrompts;
    TDuplicateEngine* FEngine = nullptr;
    const QsciScintilla* FSourceView = nullptr;

    void CreateCompareTools();
    // NAME.bak for a save over the file the result was read from, with the backup on; empty otherwise.
    QString BackupName(const QString& fileName) const;
};
