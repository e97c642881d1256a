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
    void Clear();
    bool HasGroups() const { return !FGroups.empty(); }
    int Candidates() const { return FCandidates; }
    int GroupCount() const { return static_cast<int>(FGroups.size()); }
    // Shows the groups whose key contains text (case ignored); empty text shows all.
    void SetFilter(const QString& text);
    // Every group keeps its first (or last) node and loses the others, and takes part again.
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
    // The width at which every column is readable: its title and numbers whole, some 40 characters of the key.
    int PreferredWidth() const;

signals:
    // The selection moved to a group (null: none).
    void GroupSelected(const TDuplicateGroup* group);
    // A row was double-clicked: the node to show (a group's row: the one that stays, else its first).
    void NodeActivated(const TGroupMember& member);

private:
    void FitColumns();
    void UpdateCount();
    void SelectionMoved();
    void RowActivated(const QModelIndex& index);
};
