// Small helpers shared by the batch workspace tests: files in a temporary folder, read back byte for byte.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// Three items with the keys X, X and Y: 2 nodes in a duplicate group, 1 removed.
inline const QByteArray XmlXXY =
    R"(<?xml version="1.0" encoding="UTF-8"?><root><item id="X"/><item id="X"/><item id="Y"/></root>)";
// No two items share a key.
inline const QByteArray XmlNoDups = R"(<?xml version="1.0"?><root><item id="A"/><item id="B"/></root>)";
// Another structure, for the suggestion lists.
inline const QByteArray XmlBooks = R"(<lib><book><title>T</title></book><book><title>T</title></book></lib>)";
inline const QByteArray XmlBroken = "<root><item></root>";

inline QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write test fixture %s", qPrintable(path));
    return path;
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// The names of the files in a folder, sorted.
inline QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}
