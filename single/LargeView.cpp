#include "LargeView.h"

#include "EditorFrameUnit.h"
#include "Prompts.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <Qsci/qscilexerxml.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int PollMs = 100;
constexpr int Margin = 4;      // pixels between the line numbers and the text
constexpr int LexedAbove = 64; // lines lexed above the view for the state it starts in

// A stretch of a line in one of the XML lexer's styles.
struct TSpan
{
    qsizetype Begin;
    qsizetype Length;
    int Style;
};

// What a line starts inside of: a construct that began on an earlier line goes on in the next one.
enum class TLexState
{
    Text,
    Comment,
    CData,
    Instruction,
    Declaration,
    Tag,          // between a tag's name and its '>'
    DoubleQuoted, // an attribute value in a tag
    SingleQuoted,
};

// The constructs that run to a closing text, longest opener first.
struct TConstruct
{
    std::u16string_view Open;
    std::u16string_view Close;
    TLexState State;
    int Style;
};
constexpr TConstruct Constructs[] = {
    {u"<!--", u"-->", TLexState::Comment, QsciLexerHTML::HTMLComment},
    {u"<![CDATA[", u"]]>", TLexState::CData, QsciLexerHTML::CDATA},
    {u"<?", u"?>", TLexState::Instruction, QsciLexerHTML::XMLStart},
    {u"<!", u">", TLexState::Declaration, QsciLexerHTML::SGMLDefault},
};

// Lexes one line of XML into spans of the lexer's styles, carrying the state from line to line.
class TLineLexer
{
public:
    TLineLexer(const QString& line, TLexState& state) : FLine(line), FState(state) {}

    std::vector<TSpan> Spans()
    {
        while (FAt < FLine.size()) {
            if (FState == TLexState::Text)
                Text();
            else if (const TConstruct* construct = Inside())
                Until(*construct);
            else
                InTag();
        }
        return std::move(FSpans);
    }

private:
    const TConstruct* Inside() const
    {
        for (const TConstruct& construct : Constructs)
            if (construct.State == FState)
                return &construct;
        return nullptr;
    }

    void Span(qsizetype end, int style)
    {
        FSpans.push_back({FAt, end - FAt, style});
        FAt = end;
    }

    // The construct's text up to and with its closing text, or to the line's end, where it goes on.
    void Until(const TConstruct& construct)
    {
        const QStringView close(construct.Close.data(), static_cast<qsizetype>(construct.Close.size()));
        const qsizetype at = FLine.indexOf(close, FAt);
        if (at >= 0)
            FState = TLexState::Text;
        Span(at < 0 ? FLine.size() : at + close.size(), construct.Style);
    }

    qsizetype EndOfRun(qsizetype from, QStringView stops) const
    {
        while (from < FLine.size() && !FLine[from].isSpace() && !stops.contains(FLine[from]))
            ++from;
        return from;
    }

    void Text()
    {
        const QStringView rest = QStringView(FLine).sliced(FAt);
        for (const TConstruct& construct : Constructs) {
            const QStringView open(construct.Open.data(), static_cast<qsizetype>(construct.Open.size()));
            if (!rest.startsWith(open))
                continue;
            const qsizetype begin = FAt;
            FAt += open.size();
            FState = construct.State;
            Until(construct);
            FSpans.back() = {begin, FAt - begin, construct.Style}; // the opener with its text
            return;
        }
        if (rest.startsWith(u"<")) {
            Span(FAt + (rest.startsWith(u"</") ? 2 : 1), QsciLexerHTML::Tag);
            Span(EndOfRun(FAt, u">/"), QsciLexerHTML::Tag);
            FState = TLexState::Tag;
            return;
        }
        if (rest.startsWith(u"&")) {
            const qsizetype semicolon = FLine.indexOf(QLatin1Char(';'), FAt);
            Span(semicolon < 0 ? FAt + 1 : semicolon + 1, QsciLexerHTML::Entity);
            return;
        }
        qsizetype end = FAt;
        while (end < FLine.size() && FLine[end] != QLatin1Char('<') && FLine[end] != QLatin1Char('&'))
            ++end;
        Span(end, QsciLexerHTML::Default);
    }

    void Quoted(QChar quote)
    {
        const qsizetype close = FLine.indexOf(quote, FAt);
        FState = close < 0 ? (quote == QLatin1Char('"') ? TLexState::DoubleQuoted : TLexState::SingleQuoted)
                           : TLexState::Tag;
        Span(close < 0 ? FLine.size() : close + 1, QsciLexerHTML::HTMLDoubleQuotedString);
    }

    // Attributes, values and symbols up to the tag's '>' (which may be in a later line).
    void InTag()
    {
        if (FState == TLexState::DoubleQuoted || FState == TLexState::SingleQuoted)
            return Quoted(FState == TLexState::DoubleQuoted ? QLatin1Char('"') : QLatin1Char('\''));
        const QChar c = FLine[FAt];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype begin = FAt++;
            Quoted(c);
            FSpans.back() = {begin, FAt - begin, QsciLexerHTML::HTMLDoubleQuotedString};
        } else if (c == QLatin1Char('>')) {
            Span(FAt + 1, QsciLexerHTML::Tag);
            FState = TLexState::Text;
        } else if (c == QLatin1Char('/') || c == QLatin1Char('=')) {
            Span(FAt + 1, c == QLatin1Char('=') ? QsciLexerHTML::OtherInTag : QsciLexerHTML::Tag);
        } else if (c.isSpace()) {
            qsizetype end = FAt;
            while (end < FLine.size() && FLine[end].isSpace())
                ++end;
            Span(end, QsciLexerHTML::Default);
        } else {
            Span(std::max(FAt + 1, EndOfRun(FAt, u"=>/\"'")), QsciLexerHTML::Attribute);
        }
    }

    const QString& FLine;
    TLexState& FState;
    qsizetype FAt = 0;
    std::vector<TSpan> FSpans;
};

} // namespace

QString Megabytes(int64_t bytes)
{
    return QLocale().toString(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

bool AgreeToTree(IPrompts& prompts, QWidget* parent, const QString& what, const std::string& reason,
                 const QString& fileName)
{
    constexpr long long TreeBytesPerByte = 10; // about what the tree takes per byte of the file
    const long long size = QFileInfo(fileName).size();
    const QString text =
        QStringLiteral("%1 needs the whole document in memory here (%2): about %3 for this %4 "
                       "file.\rContinue?")
            .arg(what, QString::fromStdString(reason), Megabytes(size * TreeBytesPerByte), Megabytes(size));
    return prompts.MessageBox(parent, text, QStringLiteral("Large document"), TMsgIcon::Warning,
                              TMsgButtons::OkCancel) == TMsgResult::Ok;
}

int64_t LargeDocumentThreshold()
{
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vandrel"),
                             QStringLiteral("Vandrel"));
    const int64_t megabytes = settings.value(QStringLiteral("LargeDocumentMB"), 32).toLongLong();
    return std::max<int64_t>(1, megabytes) * 1024 * 1024;
}

QString LargeDocumentReason(int64_t size)
{
    return QStringLiteral("Large document (%1; the editor takes files under %2): shown read-only from the file")
        .arg(Megabytes(size), Megabytes(LargeDocumentThreshold()));
}

// ---- The text area ----------------------------------------------------------------------------------------------

TLargeTextArea::TLargeTextArea(QWidget* parent) : QAbstractScrollArea(parent), FColours(new QsciLexerXML)
{
    setObjectName(QStringLiteral("edtLargeXML"));
    ConfigureXmlHighlighter(*FColours, XmlViewFont());
    viewport()->setFont(XmlViewFont());
    setFont(XmlViewFont());
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(1);
}

TLargeTextArea::~TLargeTextArea() = default;

void TLargeTextArea::SetText(TLargeText* text)
{
    FText = text;
    FMark = {};
    FWidest = 0;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    UpdateRange();
    viewport()->update();
}

void TLargeTextArea::SetHighlighting(bool value)
{
    FHighlighting = value;
    viewport()->update();
}

void TLargeTextArea::SetMark(TLargeHit hit, int length)
{
    FMark = hit;
    FMarkLength = length;
    viewport()->update();
}

int TLargeTextArea::VisibleLines() const
{
    return std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()));
}

int64_t TLargeTextArea::TopLine() const
{
    return static_cast<int64_t>(verticalScrollBar()->value()) * FScale;
}

void TLargeTextArea::ScrollToLine(int64_t line)
{
    const int64_t top = std::max<int64_t>(0, line - VisibleLines() / 3);
    verticalScrollBar()->setValue(static_cast<int>(top / FScale));
    const TLargeHit mark = FMark;
    if (mark.Line == line) {
        // The hit's column in view.
        const int x = fontMetrics().horizontalAdvance(QLatin1Char('x')) * mark.Column;
        if (x < horizontalScrollBar()->value() || x > horizontalScrollBar()->value() + viewport()->width() - 40)
            horizontalScrollBar()->setValue(std::max(0, x - viewport()->width() / 3));
    }
    viewport()->update();
}

void TLargeTextArea::UpdateRange()
{
    const int64_t lines = FText ? FText->LineCount() : 0;
    const int64_t last = std::max<int64_t>(0, lines - VisibleLines() + 1);
    FScale = std::max<int64_t>(1, last / (1 << 30) + 1);
    verticalScrollBar()->setRange(0, static_cast<int>(last / FScale));
    verticalScrollBar()->setPageStep(std::max(1, static_cast<int>(VisibleLines() / FScale)));
    horizontalScrollBar()->setRange(0, std::max(0, FWidest - viewport()->width() / 2));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 4);
}

void TLargeTextArea::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateRange();
}

void TLargeTextArea::keyPressEvent(QKeyEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Home:
        (control ? bar : horizontalScrollBar())->setValue(0);
        break;
    case Qt::Key_End:
        if (control)
            bar->setValue(bar->maximum());
        break;
    case Qt::Key_Left:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TLargeTextArea::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(viewport());
    if (!FText)
        return;
    const QFontMetrics metrics(font());
    const int lineHeight = metrics.lineSpacing();
    const int64_t top = TopLine();
    // A comment, value or tag that began above the view colours its lines too: the lines just above are lexed for
    // the state the first one starts in. A construct longer than that is taken for text where the view starts.
    const int64_t above = FHighlighting ? std::min<int64_t>(top, LexedAbove) : 0;
    TLexState state = TLexState::Text;
    for (const QString& line : FText->Lines(top - above, static_cast<int>(above)))
        TLineLexer(line, state).Spans();
    const QStringList lines = FText->Lines(top, VisibleLines() + 1);
    const int digits = static_cast<int>(QString::number(std::max<int64_t>(1, FText->LineCount())).size());
    const int gutter = metrics.horizontalAdvance(QLatin1Char('9')) * digits + 2 * Margin;
    const int charWidth = metrics.horizontalAdvance(QLatin1Char('x'));
    const int shift = horizontalScrollBar()->value();
    painter.fillRect(0, 0, gutter - Margin, viewport()->height(), QColor(0xF0, 0xF0, 0xF0));
    int widest = FWidest;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int y = static_cast<int>(i) * lineHeight;
        const int64_t number = top + i;
        painter.setPen(Qt::gray);
        painter.setFont(font());
        painter.drawText(QRect(0, y, gutter - 2 * Margin, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(number + 1));
        painter.save();
        painter.setClipRect(gutter, 0, viewport()->width() - gutter, viewport()->height());
        const QString& line = lines[i];
        const int x0 = gutter - shift;
        if (FMark.Line == number)
            painter.fillRect(gutter, y, viewport()->width() - gutter, lineHeight, QColor(0xE8, 0xF0, 0xFF));
        if (FMark.Line == number && FMarkLength > 0)
            painter.fillRect(x0 + metrics.horizontalAdvance(line.left(FMark.Column)), y,
                             metrics.horizontalAdvance(line.mid(FMark.Column, FMarkLength)), lineHeight,
                             QColor(0xFF, 0xE0, 0x60));
        const std::vector<TSpan> spans = FHighlighting ? TLineLexer(line, state).Spans()
                                                       : std::vector<TSpan>{{0, line.size(), QsciLexerHTML::Default}};
        int x = x0;
        for (const TSpan& span : spans) {
            const QString piece = line.mid(span.Begin, span.Length);
            painter.setPen(FHighlighting ? FColours->color(span.Style) : QColor(Qt::black));
            painter.setFont(FHighlighting ? FColours->font(span.Style) : font());
            painter.drawText(x, y + metrics.ascent(), piece);
            x += painter.fontMetrics().horizontalAdvance(piece);
            if (x > viewport()->width() + charWidth * 2)
                break; // the rest of the line is out of view
        }
        painter.restore();
        widest = std::max(widest, std::min<int>(metrics.horizontalAdvance(line.left(4096)), 1 << 24) + gutter);
    }
    if (widest != FWidest) {
        FWidest = widest;
        QTimer::singleShot(0, this, [this] { UpdateRange(); });
    }
}

// ---- The view ---------------------------------------------------------------------------------------------------

TLargeView::TLargeView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LargeView"));
    edtLargeXML = new TLargeTextArea(this);
    lbLargeStatus = new QLabel(this);
    lbLargeStatus->setObjectName(QStringLiteral("lbLargeStatus"));
    lbLargeStatus->setContentsMargins(6, 2, 6, 2);
    lbLargeStatus->setWordWrap(true);

    pnLargeFind = new QWidget(this);
    pnLargeFind->setObjectName(QStringLiteral("pnLargeFind"));
    lbLargeFind = new QLabel(pnLargeFind);
    lbLargeFind->setObjectName(QStringLiteral("lbLargeFind"));
    edLargeFind = new QLineEdit(pnLargeFind);
    edLargeFind->setObjectName(QStringLiteral("edLargeFind"));
    auto* findLayout = new QHBoxLayout(pnLargeFind);
    findLayout->setContentsMargins(6, 2, 6, 2);
    findLayout->addWidget(lbLargeFind);
    findLayout->addWidget(edLargeFind, 1);
    pnLargeFind->hide();
    connect(edLargeFind, &QLineEdit::returnPressed, this, &TLargeView::edLargeFindReturn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(edtLargeXML, 1);
    layout->addWidget(pnLargeFind);
    layout->addWidget(lbLargeStatus);

    const auto addShortcut = [this](const QKeySequence& keys, const QString& name, void (TLargeView::*run)()) {
        auto* action = new QAction(this);
        action->setObjectName(name);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, run);
    };
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), QStringLiteral("LargeFind1"), &TLargeView::FindClick);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), QStringLiteral("LargeGoTo1"), &TLargeView::GoToClick);
    addShortcut(QKeySequence(Qt::Key_F3), QStringLiteral("LargeFindNext1"), &TLargeView::FindNextClick);
    addShortcut(QKeySequence(Qt::Key_Escape), QStringLiteral("LargeFindClose1"), &TLargeView::CloseFindBar);

    FTimer = new QTimer(this);
    FTimer->setInterval(PollMs);
    connect(FTimer, &QTimer::timeout, this, &TLargeView::Poll);
}

// The text goes first: its workers report into this view's members until they are joined.
TLargeView::~TLargeView()
{
    Close();
}

bool TLargeView::OpenFile(const QString& path, const QString& reason)
{
    Close();
    auto text = std::make_unique<TLargeText>(path);
    if (!text->IsOpen())
        return false;
    FText = std::move(text);
    FReason = reason;
    edtLargeXML->SetText(FText.get());
    FTimer->start();
    UpdateStatus();
    return true;
}

void TLargeView::Close()
{
    FTimer->stop();
    edtLargeXML->SetText(nullptr);
    FText.reset();
    FHit = {};
    FFound.reset();
    FFindNote.clear();
    pnLargeFind->hide();
    lbLargeStatus->clear();
}

void TLargeView::SetHighlighting(bool value)
{
    edtLargeXML->SetHighlighting(value);
}

int64_t TLargeView::TopLine() const
{
    return edtLargeXML->TopLine();
}

void TLargeView::GoToLine(int64_t line)
{
    if (!FText)
        return;
    line = std::clamp<int64_t>(line, 0, std::max<int64_t>(0, FText->LineCount() - 1));
    FHit = {line, -1}; // a find from here takes the line's hits too
    edtLargeXML->SetMark(FHit, 0);
    edtLargeXML->UpdateRange();
    edtLargeXML->ScrollToLine(line);
}

void TLargeView::Find(const QString& text)
{
    if (!FText || text.isEmpty())
        return;
    FFindText = text;
    const TLargeHit after = FHit.Found() ? FHit : TLargeHit{TopLine(), -1};
    {
        const std::lock_guard lock(FFoundLock);
        FFound.reset();
        FFindDone = 0;
        FFindTotal = FText->Size();
    }
    FFindNote = QStringLiteral("Finding \"%1\" ...").arg(text);
    FText->StartFind(
        text, after,
        [this](TLargeHit hit) {
            const std::lock_guard lock(FFoundLock);
            FFound = hit;
        },
        [this](int64_t done, int64_t total) {
            const std::lock_guard lock(FFoundLock);
            FFindDone = done;
            FFindTotal = total;
        });
    FTimer->start();
    UpdateStatus();
}

void TLargeView::Poll()
{
    if (!FText)
        return;
    std::optional<TLargeHit> found;
    {
        const std::lock_guard lock(FFoundLock);
        std::swap(found, FFound);
    }
    if (found) {
        if (found->Found()) {
            FHit = *found;
            edtLargeXML->SetMark(FHit, static_cast<int>(FFindText.size()));
            edtLargeXML->UpdateRange();
            edtLargeXML->ScrollToLine(FHit.Line);
            FFindNote = QStringLiteral("Found \"%1\" on line %2")
                            .arg(FFindText, QLocale().toString(static_cast<qlonglong>(FHit.Line) + 1));
        } else
            FFindNote = QStringLiteral("Cannot find \"%1\"").arg(FFindText);
    }
    edtLargeXML->UpdateRange();
    edtLargeXML->viewport()->update();
    UpdateStatus();
    if (FText->Indexed() && !FText->Finding())
        FTimer->stop();
}

void TLargeView::UpdateStatus()
{
    if (!FText)
        return;
    QStringList parts{FReason};
    const QLocale locale;
    if (FText->Indexed())
        parts << QStringLiteral("%1 lines").arg(locale.toString(static_cast<qlonglong>(FText->LineCount())));
    else
        parts << QStringLiteral("indexing lines: %1 of %2")
                     .arg(Megabytes(FText->IndexedBytes()), Megabytes(FText->Size()));
    if (FText->Finding()) {
        const std::lock_guard lock(FFoundLock);
        parts << QStringLiteral("%1 %2 of %3").arg(FFindNote, Megabytes(FFindDone), Megabytes(FFindTotal));
    } else if (!FFindNote.isEmpty())
        parts << FFindNote;
    if (FText->ChangedOnDisk())
        parts << QStringLiteral("the file changed on disk since it was opened: close and open it again");
    lbLargeStatus->setText(parts.join(QStringLiteral("; ")));
}

void TLargeView::FindClick()
{
    FGoToMode = false;
    lbLargeFind->setText(QStringLiteral("Find:"));
    edLargeFind->setText(FFindText);
    pnLargeFind->show();
    edLargeFind->selectAll();
    edLargeFind->setFocus();
}

void TLargeView::GoToClick()
{
    FGoToMode = true;
    lbLargeFind->setText(QStringLiteral("Go to line:"));
    edLargeFind->clear();
    pnLargeFind->show();
    edLargeFind->setFocus();
}

void TLargeView::CloseFindBar()
{
    pnLargeFind->hide();
    edtLargeXML->setFocus();
}

void TLargeView::FindNextClick()
{
    if (FFindText.isEmpty())
        FindClick();
    else
        Find(FFindText);
}

void TLargeView::edLargeFindReturn()
{
    const QString typed = edLargeFind->text().trimmed();
    if (FGoToMode) {
        bool number = false;
        const qlonglong line = typed.toLongLong(&number);
        if (number && line > 0) {
            GoToLine(line - 1);
            pnLargeFind->hide();
            edtLargeXML->setFocus();
        }
        return;
    }
    FHit = FHit.Found() && edLargeFind->text() != FFindText ? TLargeHit{FHit.Line, -1} : FHit;
    Find(edLargeFind->text());
}
