// The review beside the first tab's view: the duplicate groups of the boxes' expressions as a table that creates its
// rows as they are scrolled to (TReviewModel), a check box per node that goes, and the choices that change them
// (keep this one instead, keep first or last for all, leave a group out). Remove duplicates then removes exactly
// the checked nodes (Checked).
#pragma once

#include "RemoverUnit.h"

#include <QAbstractItemModel>
#include <QWidget>

#include <functional>
#include <vector>

class IPrompts;
class QsciScintilla;
class QLabel;
class QLineEdit;
class QToolButton;
class QTreeView;

// Groups as top-level rows (Key, Count, Line kept, Lines removed), their nodes as child rows. A group's check box
// leaves it out of the removal; a node's says it goes.
class TReviewModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum TColumn
    {
        ColKey,
        ColCount,
        ColKept,
        ColRemoved,
        ColumnCount
    };
    using TLineOf = std::function<int(const TGroupMember&)>;

    explicit TReviewModel(QObject* parent = nullptr);

    // lineOf gives a node's line as the view numbers it (1-based).
    void SetGroups(std::vector<TDuplicateGroup> groups, int candidates, TLineOf lineOf);
    // How a group kept in another file (TDuplicateGroup::KeptIn, a run across files) says where in its "Line kept"
    // cell; without it such a group says "none".
    void SetKeptInText(std::function<QString(const TKeptTwin&)> keptInText) { FKeptInText = std::move(keptInText); }
    void Clear();
    bool HasGroups() const { return !FGroups.empty(); }
    int Candidates() const { return FCandidates; }
    int GroupCount() const { return static_cast<int>(FGroups.size()); }
    // Shows the groups whose key contains text (case ignored); empty text shows all.
    void SetFilter(const QString& text);
    // Every group keeps its first (or last) node and loses the others, and takes part again; a group kept in
    // another file loses all of them again.
    void KeepEnd(bool last);
    // The node at index stays, the others of its group go.
    void KeepThisOne(const QModelIndex& index);
    // The places (TGroupMember::Index) of the checked nodes of the groups not left out, in document order.
    std::vector<int> Checked() const;
    int CheckedCount() const;

    // The group of a row (a group's or one of its nodes'); null for none.
    const TDuplicateGroup* GroupOf(const QModelIndex& index) const;
    // The node of a node's row; null for a group's.
    const TGroupMember* MemberOf(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    void CheckedChanged();

private:
    int GroupIndex(int row) const { return FRows[static_cast<size_t>(row)]; }
    QString RemovedLines(const TDuplicateGroup& group) const;
    int KeptLine(const TDuplicateGroup& group) const;
    void ChangeAll(const std::function<void(size_t group)>& change);

    std::vector<TDuplicateGroup> FGroups;
    std::vector<char> FLeftOut; // per group: not removed from at all
    std::vector<int> FRows;     // the groups shown, filtered and sorted
    int FFetched = 0;           // rows created so far
    int FCandidates = 0;
    TLineOf FLineOf;
    std::function<QString(const TKeptTwin&)> FKeptInText;
};

class TReviewPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TReviewPanel(IPrompts& prompts, QWidget* parent = nullptr);

    TReviewModel* Model = nullptr;
    QLineEdit* edtGroupFilter = nullptr;
    QToolButton* btnKeepFirst = nullptr;
    QToolButton* btnKeepLast = nullptr;
    QToolButton* btnKeepThis = nullptr;
    QToolButton* btnCloseReview = nullptr;
    QLabel* lbReviewCount = nullptr;
    QTreeView* tvGroups = nullptr;

    // Selects the next (or previous) group, wrapping; the view follows.
    void MoveGroup(int step);
    // The command the count line says removes the checked nodes ("Remove duplicates" unless told).
    void SetRemovalCommand(const QString& command);
    // The width at which every column is readable: its title and numbers whole, some 40 characters of the key.
    int PreferredWidth() const;

signals:
    // The selection moved to a group (null: none).
    void GroupSelected(const TDuplicateGroup* group);
    // A row was double-clicked: the node to show (a group's row: the one that stays, else its first).
    void NodeActivated(const TGroupMember& member);

private:
    QString FRemovalCommand = QStringLiteral("Remove duplicates");
    void FitColumns();
    void UpdateCount();
    void SelectionMoved();
    void RowActivated(const QModelIndex& index);
};

// Ties a review panel to the view of the text it reviews, in every window that shows one: the selected group's
// nodes are selected and their lines marked in the view (kept green, going red), a double-clicked row's node gets
// the caret, and F8 / Shift+F8 (on owner and its children) move to the next or previous group while the panel is
// shown.
class TReviewViewLink : public QObject
{
    Q_OBJECT
public:
    TReviewViewLink(IPrompts& prompts, TReviewPanel& panel, QsciScintilla& view, QWidget& owner);

    // A node's line as the view numbers it (1-based), for TReviewModel::SetGroups.
    TReviewModel::TLineOf LineOf() const;
    // Marks the group's nodes (none: clears the marks) and shows the one that stays.
    void MarkGroup(const TDuplicateGroup* group);
    // The caret goes to the node's start and the view takes the focus.
    void JumpToNode(const TGroupMember& member);
    void ShowNode(const TGroupMember& member);

private:
    QsciScintilla& FView;
};
