// TLargeView: the read-only view of a document too large for the editor. It paints only the lines on screen, read
// from the file as they come into view (TLargeText), with the editor's XML colours; a status line says why the
// document is shown this way and how far the line index is; Ctrl+G goes to a line and Ctrl+F / F3 find text on a
// worker, in a bar under the text.
#pragma once

#include "LargeText.h"

#include <QAbstractScrollArea>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QTimer;
class QsciLexerXML;
class IPrompts;

// The size from which the first tab and the result windows show a document in the large view: the setting
// "LargeDocumentMB" of Vandrel's user settings (~/.config/Vandrel/Vandrel.conf; the registry under
// HKEY_CURRENT_USER\Software\Vandrel on Windows), 32 MB when unset.
int64_t LargeDocumentThreshold();
// "1,008.3 MB": a size as the large-document texts give it.
QString Megabytes(int64_t bytes);
// Asks, through prompts, before work (what) that needs the whole tree of the large file fileName, for reason; true
// to go on.
bool AgreeToTree(IPrompts& prompts, QWidget* parent, const QString& what, const std::string& reason,
                 const QString& fileName);
// Why a file of this size is shown in the large view, as the status line says it.
QString LargeDocumentReason(int64_t size);

class TLargeTextArea;

class TLargeView : public QWidget
{
    Q_OBJECT
public:
    explicit TLargeView(QWidget* parent = nullptr);
    ~TLargeView() override;

    // Shows the file (reason: the status line's first words); false when it cannot be read.
    bool OpenFile(const QString& path, const QString& reason);
    // Lets go of the file.
    void Close();
    bool HasFile() const { return FText != nullptr; }
    TLargeText* Text() const { return FText.get(); }

    void SetHighlighting(bool value);
    // The first line shown (0-based).
    int64_t TopLine() const;
    // Scrolls so that line (0-based) is in view, with the caret mark on it.
    void GoToLine(int64_t line);
    // The line and column of the last find's hit; Line < 0 when none.
    TLargeHit CurrentHit() const { return FHit; }
    // Finds text after the current hit (or the top line), on a worker; the view goes to the hit when it comes.
    void Find(const QString& text);
    // Runs the pending status updates at once (tests; the timer does it every 100 ms).
    void Poll();

    // Components (objectName the same).
    TLargeTextArea* edtLargeXML = nullptr;
    QLabel* lbLargeStatus = nullptr;
    QWidget* pnLargeFind = nullptr;
    QLabel* lbLargeFind = nullptr;
    QLineEdit* edLargeFind = nullptr;

    void FindClick();     // Ctrl+F
    void GoToClick();     // Ctrl+G
    void FindNextClick(); // F3
    void edLargeFindReturn();
    void CloseFindBar(); // Escape

private:
    std::unique_ptr<TLargeText> FText;
    QString FReason;
    QString FFindText;
    bool FGoToMode = false;
    TLargeHit FHit;
    QTimer* FTimer = nullptr;
    std::mutex FFoundLock;
    std::optional<TLargeHit> FFound;       // written by the find's worker
    int64_t FFindDone = 0, FFindTotal = 0; // under FFoundLock
    QString FFindNote;
    void UpdateStatus();
};

// The scrolled text itself.
class TLargeTextArea : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TLargeTextArea(QWidget* parent);
    ~TLargeTextArea() override;
    void SetText(TLargeText* text);
    void SetHighlighting(bool value);
    void SetMark(TLargeHit hit, int length);
    int64_t TopLine() const;
    void ScrollToLine(int64_t line); // line near the top third
    void UpdateRange();
    int VisibleLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TLargeText* FText = nullptr;
    bool FHighlighting = true;
    TLargeHit FMark;
    int FMarkLength = 0;
    int64_t FScale = 1; // lines per scroll-bar step, for files of more lines than a scroll bar counts
    int FWidest = 0;    // the widest line painted, in pixels
    std::unique_ptr<QsciLexerXML> FColours;
};
