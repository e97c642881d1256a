#include "ReviewPanel.h"

#include "ErrorGuard.h"
#include "Functions.h"
#include "WholeNodeText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>

namespace {

// Rows are created this many at a time, as the table is scrolled to them.
constexpr int RowsPerFetch = 500;
// A group's row lists this many removed lines, then "...".
constexpr int LinesListed = 8;
// A node's row has the place of its group's row plus one as its internal id; a group's row has 0.
constexpr quintptr GroupRow = 0;
// A whole-node key is shown cut after this many bytes; its tooltip, after this many characters.
constexpr std::size_t KeyShown = 300;
constexpr qsizetype KeyInTooltip = 2000;

QString Number(int value)
{
    return QString::fromStdString(GroupedNumber(value));
}

// Markers of the review in the source view: a background on every line of the node, a symbol in the margin.
enum TReviewMarker
{
    KeptLine,
    GoneLine,
    KeptSymbol,
    GoneSymbol
};
constexpr int ReviewMargin = 1;

// The view's line (0-based) a node starts on: from its offset in the view's text, else from the line it was read on.
int NodeLine(const QsciScintilla& view, const TGroupMember& member)
{
    return member.Offset >= 0 ? static_cast<int>(view.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                                                    static_cast<unsigned long>(member.Offset)))
                              : member.Line - 1;
}

// An element's (or document's) whole-node key as the XML it stands for; any other key as it is.
std::optional<std::string> ReadableKey(const std::string& key, std::size_t limit)
{
    return key.starts_with('(') ? ReadableWholeNodeKey(key, limit) : std::nullopt;
}

QString KeyText(const std::string& key)
{
    if (key.empty())
        return QStringLiteral("(empty key)");
    const std::optional<std::string> readable = ReadableKey(key, KeyShown);
    return QString::fromStdString(readable ? *readable : key);
}

QString KeyTooltip(const std::string& key)
{
    QString hint = QStringLiteral("Untick to leave this group as it is");
    if (key.empty())
        return hint;
    QString text = QString::fromStdString(key);
    if (text.size() > KeyInTooltip)
        text = text.left(KeyInTooltip) + QStringLiteral("...");
    return text + QStringLiteral("\n\n") + hint;
}

// Whether a group's key, as read or as shown, contains a text, case ignored. It runs over every group at each
// keystroke: an ASCII text is looked for in the UTF-8 keys themselves, the key shown only made when needed.
class TKeyFilter
{
public:
    explicit TKeyFilter(const QString& text) : FText(text), FAscii(std::all_of(text.begin(), text.end(), IsAscii))
    {
        if (FAscii)
            FPart = text.toLower().toStdString();
    }

    bool Matches(const std::string& key) const
    {
        if (Contains(key))
            return true;
        const std::optional<std::string> readable = ReadableKey(key, key.size());
        return readable && Contains(*readable);
    }

private:
    static bool IsAscii(QChar c) { return c.unicode() < 0x80; }
    static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

    bool Contains(const std::string& text) const
    {
        if (!FAscii)
            return QString::fromStdString(text).contains(FText, Qt::CaseInsensitive);
        return std::search(text.begin(), text.end(), FPart.begin(), FPart.end(),
                           [](char a, char b) { return Lower(a) == b; }) != text.end();
    }

    QString FText;
    bool FAscii;
    std::string FPart; // the ASCII text in lower case
};

} // namespace

TReviewModel::TReviewModel(QObject* parent) : QAbstractItemModel(parent) {}

void TReviewModel::SetGroups(std::vector<TDuplicateGroup> groups, int candidates, TLineOf lineOf)
{
    beginResetModel();
    FGroups = std::move(groups);
    FLeftOut.assign(FGroups.size(), 0);
    FRows.resize(FGroups.size());
    std::iota(FRows.begin(), FRows.end(), 0);
    FFetched = std::min(RowsPerFetch, static_cast<int>(FRows.size())); // the first rows at once
    FCandidates = candidates;
    FLineOf = std::move(lineOf);
    endResetModel();
    emit CheckedChanged();
}

void TReviewModel::Clear()
{
    SetGroups({}, 0, nullptr);
}

void TReviewModel::SetFilter(const QString& text)
{
    beginResetModel();
    FRows.clear();
    const TKeyFilter filter(text);
    for (size_t i = 0; i < FGroups.size(); ++i)
        if (text.isEmpty() || filter.Matches(FGroups[i].Key))
            FRows.push_back(static_cast<int>(i));
    FFetched = std::min(RowsPerFetch, static_cast<int>(FRows.size())); // the first rows at once
    endResetModel();
}

void TReviewModel::ChangeAll(const std::function<void(size_t group)>& change)
{
    for (size_t i = 0; i < FGroups.size(); ++i)
        change(i);
    if (FFetched > 0)
        emit dataChanged(index(0, 0), index(FFetched - 1, ColumnCount - 1));
    emit layoutChanged(); // the nodes' rows too
    emit CheckedChanged();
}

void TReviewModel::KeepEnd(bool last)
{
    ChangeAll([&](size_t group) {
        std::vector<TGroupMember>& members = FGroups[group].Members;
        const bool elsewhere = FGroups[group].KeptIn.has_value();
        for (size_t i = 0; i < members.size(); ++i)
            members[i].Keep = !elsewhere && i == (last ? members.size() - 1 : 0);
        FLeftOut[group] = 0;
    });
}

void TReviewModel::KeepThisOne(const QModelIndex& index)
{
    const TGroupMember* chosen = MemberOf(index);
    if (chosen == nullptr)
        return;
    const QModelIndex groupRow = index.parent();
    auto& members = FGroups[static_cast<size_t>(GroupIndex(groupRow.row()))].Members;
    for (TGroupMember& member : members)
        member.Keep = &member == chosen;
    emit dataChanged(this->index(0, 0, groupRow),
                     this->index(static_cast<int>(members.size()) - 1, ColumnCount - 1, groupRow));
    emit dataChanged(this->index(groupRow.row(), 0), this->index(groupRow.row(), ColumnCount - 1));
    emit CheckedChanged();
}

std::vector<int> TReviewModel::Checked() const
{
    std::vector<int> checked;
    for (size_t group = 0; group < FGroups.size(); ++group)
        if (!FLeftOut[group])
            for (const TGroupMember& member : FGroups[group].Members)
                if (!member.Keep)
                    checked.push_back(member.Index);
    std::sort(checked.begin(), checked.end());
    return checked;
}

int TReviewModel::CheckedCount() const
{
    return static_cast<int>(Checked().size());
}

const TDuplicateGroup* TReviewModel::GroupOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    const int row = index.internalId() == GroupRow ? index.row() : static_cast<int>(index.internalId() - 1);
    return &FGroups[static_cast<size_t>(GroupIndex(row))];
}

const TGroupMember* TReviewModel::MemberOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == GroupRow)
        return nullptr;
    return &GroupOf(index)->Members[static_cast<size_t>(index.row())];
}

QModelIndex TReviewModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid())
        return row < FFetched ? createIndex(row, column, GroupRow) : QModelIndex();
    if (parent.internalId() != GroupRow || row >= static_cast<int>(GroupOf(parent)->Members.size()))
        return {};
    return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex TReviewModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == GroupRow)
        return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, GroupRow);
}

int TReviewModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return FFetched;
    if (parent.internalId() != GroupRow || parent.column() != 0)
        return 0;
    return static_cast<int>(GroupOf(parent)->Members.size());
}

int TReviewModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

int TReviewModel::KeptLine(const TDuplicateGroup& group) const
{
    for (const TGroupMember& member : group.Members)
        if (member.Keep)
            return FLineOf(member);
    return 0;
}

QString TReviewModel::RemovedLines(const TDuplicateGroup& group) const
{
    QStringList lines;
    int listed = 0;
    for (const TGroupMember& member : group.Members)
        if (!member.Keep && listed++ < LinesListed)
            lines << QString::number(FLineOf(member));
    if (listed > LinesListed)
        lines << QStringLiteral("...");
    return lines.join(QStringLiteral(", "));
}

QVariant TReviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TDuplicateGroup& group = *GroupOf(index);
    const size_t groupIndex = static_cast<size_t>(&group - FGroups.data());
    if (const TGroupMember* member = MemberOf(index)) {
        if (role == Qt::CheckStateRole && index.column() == ColKey)
            return member->Keep ? Qt::Unchecked : Qt::Checked;
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case ColKey:
            return QStringLiteral("node %1").arg(Number(member->Index + 1));
        case ColCount:
            return member->Keep ? QStringLiteral("stays") : QStringLiteral("goes");
        case ColKept:
            return member->Keep ? QVariant(FLineOf(*member)) : QVariant();
        case ColRemoved:
            return member->Keep ? QVariant() : QVariant(FLineOf(*member));
        default:
            return {};
        }
    }
    if (role == Qt::CheckStateRole && index.column() == ColKey)
        return FLeftOut[groupIndex] ? Qt::Unchecked : Qt::Checked;
    if (role == Qt::ToolTipRole && index.column() == ColKey)
        return KeyTooltip(group.Key);
    if (role == Qt::ToolTipRole && index.column() == ColKept && group.KeptIn && FKeptInText)
        return FKeptInText(*group.KeptIn); // a long name does not fit the column
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColKey:
        return KeyText(group.Key);
    case ColCount:
        return static_cast<int>(group.Members.size());
    case ColKept: {
        const int line = KeptLine(group);
        if (line <= 0 && group.KeptIn && FKeptInText)
            return FKeptInText(*group.KeptIn);
        return line > 0 ? QVariant(line) : QVariant(QStringLiteral("none"));
    }
    case ColRemoved:
        return FLeftOut[groupIndex] ? QStringLiteral("(left out)") : RemovedLines(group);
    default:
        return {};
    }
}

bool TReviewModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != ColKey || !index.isValid())
        return false;
    const bool checked = value.toInt() == Qt::Checked;
    TDuplicateGroup& group = const_cast<TDuplicateGroup&>(*GroupOf(index)); // the model owns its groups
    if (MemberOf(index) != nullptr) {
        group.Members[static_cast<size_t>(index.row())].Keep = !checked;
        emit dataChanged(index, this->index(index.row(), ColumnCount - 1, index.parent()));
        const QModelIndex groupRow = index.parent();
        emit dataChanged(this->index(groupRow.row(), 0), this->index(groupRow.row(), ColumnCount - 1));
    } else {
        FLeftOut[static_cast<size_t>(&group - FGroups.data())] = checked ? 0 : 1;
        emit dataChanged(index, this->index(index.row(), ColumnCount - 1));
    }
    emit CheckedChanged();
    return true;
}

Qt::ItemFlags TReviewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ColKey)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant TReviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColKey:
        return QStringLiteral("Key");
    case ColCount:
        return QStringLiteral("Count");
    case ColKept:
        return QStringLiteral("Line kept");
    case ColRemoved:
        return QStringLiteral("Lines removed");
    default:
        return {};
    }
}

void TReviewModel::sort(int column, Qt::SortOrder order)
{
    if (FGroups.empty())
        return;
    const auto firstRemoved = [&](const TDuplicateGroup& group) {
        for (const TGroupMember& member : group.Members)
            if (!member.Keep)
                return FLineOf(member);
        return 0;
    };
    // Sort keys are computed once per group, not once per comparison.
    std::vector<long long> numbers;
    if (column != ColKey) {
        numbers.resize(FGroups.size());
        for (size_t i = 0; i < FGroups.size(); ++i)
            numbers[i] = column == ColCount  ? static_cast<long long>(FGroups[i].Members.size())
                         : column == ColKept ? KeptLine(FGroups[i])
                                             : firstRemoved(FGroups[i]);
    }
    beginResetModel();
    std::stable_sort(FRows.begin(), FRows.end(), [&](int a, int b) {
        const bool less = column == ColKey ? FGroups[static_cast<size_t>(a)].Key < FGroups[static_cast<size_t>(b)].Key
                                           : numbers[static_cast<size_t>(a)] < numbers[static_cast<size_t>(b)];
        const bool greater = column == ColKey
                                 ? FGroups[static_cast<size_t>(b)].Key < FGroups[static_cast<size_t>(a)].Key
                                 : numbers[static_cast<size_t>(b)] < numbers[static_cast<size_t>(a)];
        return order == Qt::AscendingOrder ? less : greater;
    });
    FFetched = std::min(RowsPerFetch, static_cast<int>(FRows.size())); // the first rows at once
    endResetModel();
}

bool TReviewModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && FFetched < static_cast<int>(FRows.size());
}

void TReviewModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid())
        return;
    const int more = std::min(RowsPerFetch, static_cast<int>(FRows.size()) - FFetched);
    if (more <= 0)
        return;
    beginInsertRows({}, FFetched, FFetched + more - 1);
    FFetched += more;
    endInsertRows();
}

TReviewPanel::TReviewPanel(IPrompts& prompts, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlReview"));
    Model = new TReviewModel(this);
    Model->setObjectName(QStringLiteral("mdlGroups"));

    edtGroupFilter = new QLineEdit(this);
    edtGroupFilter->setObjectName(QStringLiteral("edtGroupFilter"));
    edtGroupFilter->setPlaceholderText(QStringLiteral("Filter by key"));
    edtGroupFilter->setClearButtonEnabled(true);
    const auto button = [this](const QString& name, const QString& caption, const QString& hint) {
        auto* result = new QToolButton(this);
        result->setObjectName(name);
        result->setText(caption);
        result->setToolTip(hint);
        result->setStatusTip(hint);
        result->setAutoRaise(true);
        return result;
    };
    btnKeepFirst = button(QStringLiteral("btnKeepFirst"), QStringLiteral("Keep first"),
                          QStringLiteral("every group keeps its first node"));
    btnKeepLast = button(QStringLiteral("btnKeepLast"), QStringLiteral("Keep last"),
                         QStringLiteral("every group keeps its last node"));
    btnKeepThis = button(QStringLiteral("btnKeepThis"), QStringLiteral("Keep this one instead"),
                         QStringLiteral("the selected node stays, the others of its group go"));
    btnCloseReview = button(QStringLiteral("btnCloseReview"), QStringLiteral("Close"),
                            QStringLiteral("close the review: Remove duplicates removes every duplicate again"));
    lbReviewCount = new QLabel(this);
    lbReviewCount->setObjectName(QStringLiteral("lbReviewCount"));
    lbReviewCount->setWordWrap(true);

    tvGroups = new QTreeView(this);
    tvGroups->setObjectName(QStringLiteral("tvGroups"));
    tvGroups->setUniformRowHeights(true);
    tvGroups->setSortingEnabled(true);
    tvGroups->setModel(Model);
    tvGroups->sortByColumn(TReviewModel::ColKept, Qt::AscendingOrder);
    tvGroups->setSelectionMode(QAbstractItemView::SingleSelection);
    FitColumns();

    // Close shares the filter's line, so that the pane is narrow enough for the program's first window size.
    auto* filterLine = new QHBoxLayout;
    filterLine->setContentsMargins(0, 0, 0, 0);
    filterLine->addWidget(edtGroupFilter, 1);
    filterLine->addWidget(btnCloseReview);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(btnKeepFirst);
    buttons->addWidget(btnKeepLast);
    buttons->addWidget(btnKeepThis);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(filterLine);
    layout->addLayout(buttons);
    layout->addWidget(lbReviewCount);
    layout->addWidget(tvGroups, 1);

    ConnectGuarded(prompts, edtGroupFilter, &QLineEdit::textChanged, this,
                   [this] { Model->SetFilter(edtGroupFilter->text()); });
    ConnectGuarded(prompts, btnKeepFirst, &QToolButton::clicked, this, [this] { Model->KeepEnd(false); });
    ConnectGuarded(prompts, btnKeepLast, &QToolButton::clicked, this, [this] { Model->KeepEnd(true); });
    ConnectGuarded(prompts, btnKeepThis, &QToolButton::clicked, this,
                   [this] { Model->KeepThisOne(tvGroups->currentIndex()); });
    ConnectGuarded(prompts, Model, &TReviewModel::CheckedChanged, this, &TReviewPanel::UpdateCount);
    ConnectGuarded(prompts, tvGroups->selectionModel(), &QItemSelectionModel::currentChanged, this,
                   &TReviewPanel::SelectionMoved);
    ConnectGuarded(prompts, Model, &QAbstractItemModel::dataChanged, this, &TReviewPanel::SelectionMoved);
    ConnectGuarded(prompts, tvGroups, &QTreeView::doubleClicked, this, &TReviewPanel::RowActivated);
}

// The numbers' columns as wide as their titles (with room for the sort mark) or their numbers, whichever is
// wider; no column measures its rows, which would read every group. The key takes the rest of the width.
void TReviewPanel::FitColumns()
{
    QHeaderView* header = tvGroups->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(TReviewModel::ColKey, QHeaderView::Stretch);
    const QFontMetrics titles = header->fontMetrics();
    const int padding = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
                        header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    for (const auto& [column, numbers] : {std::pair{TReviewModel::ColCount, QStringLiteral("00000")},
                                          {TReviewModel::ColKept, QStringLiteral("0000000")},
                                          {TReviewModel::ColRemoved, QStringLiteral("0000000")}}) {
        const QString title = Model->headerData(column, Qt::Horizontal).toString();
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, std::max(titles.horizontalAdvance(title) + padding,
                                               tvGroups->fontMetrics().horizontalAdvance(numbers) + 8));
    }
}

int TReviewPanel::PreferredWidth() const
{
    const QHeaderView* header = tvGroups->header();
    int width = tvGroups->indentation() + 20 + tvGroups->fontMetrics().averageCharWidth() * 40; // the key
    for (const int column : {TReviewModel::ColCount, TReviewModel::ColKept, TReviewModel::ColRemoved})
        width += header->sectionSize(column);
    width += 2 * tvGroups->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QMargins margins = layout()->contentsMargins();
    return std::max(width + margins.left() + margins.right(), minimumSizeHint().width());
}

void TReviewPanel::UpdateCount()
{
    if (!Model->HasGroups()) {
        lbReviewCount->setText(QStringLiteral("No duplicate groups."));
        return;
    }
    const int checked = Model->CheckedCount();
    lbReviewCount->setText(QStringLiteral("%1 of %2 nodes checked to go. %3 removes exactly these.")
                               .arg(Number(checked), Number(Model->Candidates()), FRemovalCommand));
}

void TReviewPanel::SetRemovalCommand(const QString& command)
{
    FRemovalCommand = command;
    UpdateCount();
}

void TReviewPanel::SelectionMoved()
{
    emit GroupSelected(Model->GroupOf(tvGroups->currentIndex()));
}

void TReviewPanel::RowActivated(const QModelIndex& index)
{
    if (const TGroupMember* member = Model->MemberOf(index)) {
        emit NodeActivated(*member);
        return;
    }
    if (const TDuplicateGroup* group = Model->GroupOf(index)) {
        const auto kept = std::find_if(group->Members.begin(), group->Members.end(),
                                       [](const TGroupMember& member) { return member.Keep; });
        emit NodeActivated(kept != group->Members.end() ? *kept : group->Members.front());
    }
}

void TReviewPanel::MoveGroup(int step)
{
    const QModelIndex current = tvGroups->currentIndex();
    const int row = !current.isValid() ? -1 : current.parent().isValid() ? current.parent().row() : current.row();
    int next = row < 0 ? (step > 0 ? 0 : Model->rowCount() - 1) : row + step;
    if (next >= Model->rowCount() && Model->canFetchMore({}))
        Model->fetchMore({});
    const int rows = Model->rowCount();
    if (rows == 0)
        return;
    next = (next % rows + rows) % rows;
    const QModelIndex target = Model->index(next, 0);
    tvGroups->setCurrentIndex(target);
    tvGroups->scrollTo(target);
}

TReviewViewLink::TReviewViewLink(IPrompts& prompts, TReviewPanel& panel, QsciScintilla& view, QWidget& owner)
    : QObject(&owner), FView(view)
{
    FView.markerDefine(QsciScintilla::Background, KeptLine);
    FView.setMarkerBackgroundColor(QColor(0xd8, 0xf5, 0xd0), KeptLine);
    FView.markerDefine(QsciScintilla::Background, GoneLine);
    FView.setMarkerBackgroundColor(QColor(0xfb, 0xd9, 0xd6), GoneLine);
    FView.markerDefine(QsciScintilla::Circle, KeptSymbol);
    FView.setMarkerBackgroundColor(QColor(0x2e, 0x9d, 0x3a), KeptSymbol);
    FView.markerDefine(QsciScintilla::Minus, GoneSymbol);
    FView.setMarkerBackgroundColor(QColor(0xc6, 0x28, 0x28), GoneSymbol);
    FView.setMarginMarkerMask(ReviewMargin, (1 << KeptSymbol) | (1 << GoneSymbol));
    FView.setMarginWidth(ReviewMargin, 14);

    ConnectGuarded(prompts, &panel, &TReviewPanel::GroupSelected, &owner,
                   [this](const TDuplicateGroup* group) { MarkGroup(group); });
    ConnectGuarded(prompts, &panel, &TReviewPanel::NodeActivated, &owner,
                   [this](const TGroupMember& member) { JumpToNode(member); });
    for (const auto& [key, step] :
         {std::pair{QKeySequence(Qt::Key_F8), 1}, {QKeySequence(Qt::SHIFT | Qt::Key_F8), -1}}) {
        auto* shortcut = new QShortcut(key, &owner);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        ConnectGuarded(prompts, shortcut, &QShortcut::activated, &owner, [&panel, step = step] {
            if (panel.isVisible())
                panel.MoveGroup(step);
        });
    }
}

TReviewModel::TLineOf TReviewViewLink::LineOf() const
{
    const QsciScintilla* view = &FView;
    return [view](const TGroupMember& member) { return 1 + NodeLine(*view, member); };
}

void TReviewViewLink::MarkGroup(const TDuplicateGroup* group)
{
    FView.markerDeleteAll();
    if (group == nullptr)
        return;
    constexpr int MostLinesMarked = 1000; // per node: a huge node is marked at its start
    int selections = 0;
    int keptSelection = -1;
    for (const TGroupMember& member : group->Members) {
        if (member.Offset < 0) {
            FView.markerAdd(member.Line - 1, member.Keep ? KeptSymbol : GoneSymbol);
            continue;
        }
        const auto begin = static_cast<unsigned long>(member.Offset);
        const auto end = static_cast<unsigned long>(std::max(member.End, member.Offset));
        const int firstLine = static_cast<int>(FView.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, begin));
        const int lastLine =
            std::min(firstLine + MostLinesMarked,
                     static_cast<int>(FView.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, end)));
        FView.markerAdd(firstLine, member.Keep ? KeptSymbol : GoneSymbol);
        for (int line = firstLine; line <= lastLine; ++line)
            FView.markerAdd(line, member.Keep ? KeptLine : GoneLine);
        if (member.Keep)
            keptSelection = selections;
        FView.SendScintilla(selections++ == 0 ? QsciScintillaBase::SCI_SETSELECTION
                                              : QsciScintillaBase::SCI_ADDSELECTION,
                            end, static_cast<long>(begin));
    }
    // The caret goes with the node that stays, which the view shows (each selection added took it, and the view's
    // accessibility counts the characters before the caret at each repaint: 0.7 s 90 MB into a document).
    if (keptSelection >= 0)
        FView.SendScintilla(QsciScintillaBase::SCI_SETMAINSELECTION, static_cast<unsigned long>(keptSelection));
    if (const auto kept = std::find_if(group->Members.begin(), group->Members.end(),
                                       [](const TGroupMember& member) { return member.Keep; });
        kept != group->Members.end())
        ShowNode(*kept);
}

void TReviewViewLink::JumpToNode(const TGroupMember& member)
{
    ShowNode(member);
    FView.SendScintilla(QsciScintillaBase::SCI_CLEARSELECTIONS);
    if (member.Offset >= 0)
        FView.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(member.Offset));
    else
        FView.setCursorPosition(std::max(0, member.Line - 1), 0);
    FView.setFocus();
}

void TReviewViewLink::ShowNode(const TGroupMember& member)
{
    FView.ensureLineVisible(NodeLine(FView, member));
    if (member.Offset < 0)
        return;
    // As much of the node as fits, its start first; the start of its last line, not its end, so that a node wider
    // than the view does not scroll it sideways away from where the node begins.
    const auto endLine = FView.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                             static_cast<unsigned long>(std::max(member.End, member.Offset)));
    const auto lastLineStart =
        FView.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(endLine));
    FView.SendScintilla(QsciScintillaBase::SCI_SCROLLRANGE,
                        static_cast<unsigned long>(std::max<long long>(lastLineStart, member.Offset)),
                        static_cast<long>(member.Offset));
}
