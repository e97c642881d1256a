// A result too large for the editor, written to a file of its own beside the document it came from (in its folder,
// under a hidden name; the system's temporary folder when that one cannot be written) and shown from there in the
// large view. The file goes with this object; while it lives, its folder is claimed, so that the file of a killed
// program is told from a live one's and removed by the next claim alone there.
#pragma once

#include "FileIo.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class TOutputFile;

class TResultFile
{
public:
    // A name for the result of source, not yet taken.
    explicit TResultFile(const QString& source);
    ~TResultFile(); // removes the file
    TResultFile(const TResultFile&) = delete;
    TResultFile& operator=(const TResultFile&) = delete;

    const QString& Path() const { return FPath; }
    std::string PathUtf8() const { return FPath.toStdString(); }
    // Writes the file through the engine's atomic write: complete under its name, or not there (a full disk among
    // the failures, thrown as TGeneralError with the reason).
    void Write(const std::function<void(TOutputFile&)>& content) const;

private:
    QString FPath;
    std::optional<TFolderClaim> FClaim; // before the file and after it
};

// Copies the file from to the name to through the engine's atomic write (replacing what is there), piece by piece.
// Throws TGeneralError with the reason.
void CopyFileAtomically(const std::string& from, const std::string& to);
