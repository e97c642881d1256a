#include "LargeResult.h"

#include "Errors.h"
#include "FileIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <string>

TResultFile::TResultFile(const QString& source)
{
    const QFileInfo folder(QFileInfo(source).absolutePath());
    const QString where = folder.isDir() && folder.isWritable() ? folder.absoluteFilePath() : QDir::tempPath();
    FClaim.emplace(where.toStdString());
    FPath = QDir(where).filePath(QString::fromLatin1(ResultFilePrefix) +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".xml"));
}

TResultFile::~TResultFile()
{
    QFile::remove(FPath);
}

void TResultFile::Write(const std::function<void(TOutputFile&)>& content) const
{
    WriteAtomically(PathUtf8(), false, content);
}

void CopyFileAtomically(const std::string& from, const std::string& to)
{
    TInputFile input;
    std::string why;
    if (!input.Open(from, why))
        throw TGeneralError("Cannot read file \"" + from + "\": " + why);
    WriteAtomically(to, true, [&input, &from](TOutputFile& output) {
        std::string piece(1 << 20, '\0');
        for (long count = 0; (count = input.Read(piece.data(), piece.size())) != 0;) {
            if (count < 0)
                throw TGeneralError("Cannot read file \"" + from + "\": " + input.ReadError());
            output.Write(piece.data(), static_cast<size_t>(count));
        }
    });
}
