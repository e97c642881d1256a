#include "RemovalCheck.h"

#include "Functions.h"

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
