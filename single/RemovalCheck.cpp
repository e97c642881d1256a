#include "RemovalCheck.h"

#include "Functions.h"
#include "RemoverUnit.h"

#include <QStringList>

QString LargeRemovalQuestion(int removed, int candidates)
{
    if (candidates <= 0 || static_cast<long long>(removed) * 2 <= candidates)
        return {};
    // Tenths of a percent rounded down, so that a removal of all but a few never reads 100 %.
    const long long tenths = static_cast<long long>(removed) * 1000 / candidates;
    return QStringLiteral("This removes %1 of %2 nodes (%3.%4 %) that the candidate XPath selects: most of them "
                          "share their key with another one.\rCheck that the key identifies the nodes: an attribute "
                          "most of them lack gives them all one empty key.\r\rShow the result anyway?")
        .arg(QString::fromStdString(GroupedNumber(removed)), QString::fromStdString(GroupedNumber(candidates)))
        .arg(tenths / 10)
        .arg(tenths % 10);
}

QString EmptyKeyMeaning()
{
    return QStringLiteral("empty: each candidate is keyed by its own text (\".\")");
}

QString LiveCountText(const TDuplicateCount& count, const TWalkStats& walk, bool emptyKeyBox, const std::string& note)
{
    const auto number = [](int value) { return QString::fromStdString(GroupedNumber(value)); };
    const auto counted = [&](int value, const QString& one, const QString& many) {
        return number(value) + QLatin1Char(' ') + (value == 1 ? one : many);
    };
    if (count.Candidates == 0)
        return note.empty() ? QStringLiteral("Selects no node.") : QString::fromStdString(note) + QStringLiteral(".");
    QStringList parts;
    const QString found =
        counted(count.Groups, QStringLiteral("duplicate group"), QStringLiteral("duplicate groups")) +
        QStringLiteral(", ") +
        counted(count.Removed, QStringLiteral("node would be removed"), QStringLiteral("nodes would be removed"));
    if (count.Keyed < count.Candidates)
        parts << QStringLiteral("In the first %1 of %2 candidates (counted so far): %3.")
                     .arg(number(count.Keyed), number(count.Candidates), found);
    else
        parts << counted(count.Candidates, QStringLiteral("candidate"), QStringLiteral("candidates")) +
                     QStringLiteral(", ") + found + QStringLiteral(".");
    if (emptyKeyBox)
        parts << QStringLiteral("Key ") + EmptyKeyMeaning() + QStringLiteral(".");
    if (const std::string warning = TDuplicateEngine::EmptyKeyWarning(walk); !warning.empty())
        parts << QStringLiteral("Warning: ") + QString::fromStdString(warning) + QStringLiteral(".");
    return parts.join(QStringLiteral("  "));
}
