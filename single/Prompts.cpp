#include "Prompts.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// Messages break lines with a lone CR; a Qt message box needs LF.
QString ToDisplayLines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QMessageBox::Icon ToQtIcon(TMsgIcon icon)
{
    switch (icon) {
    case TMsgIcon::Error:
        return QMessageBox::Critical;
    case TMsgIcon::Warning:
        return QMessageBox::Warning;
    case TMsgIcon::Information:
        return QMessageBox::Information;
    case TMsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// A file dialog set up from the options; the caller chooses the mode.
void SetUpFileDialog(QFileDialog& dialog, const TFileDialogOptions& options)
{
    if (!options.Title.isEmpty())
        dialog.setWindowTitle(options.Title);
    if (!options.Filter.isEmpty())
        dialog.setNameFilter(options.Filter);
    dialog.setDefaultSuffix(options.DefaultSuffix);
    if (!options.StartPath.isEmpty()) {
        const QFileInfo start(options.StartPath);
        if (start.isDir())
            dialog.setDirectory(options.StartPath);
        else {
            dialog.setDirectory(start.absolutePath());
            dialog.selectFile(start.fileName());
        }
    }
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.ConfirmOverwrite);
}

QStringList RunFileDialog(QWidget* parent, const TFileDialogOptions& options, QFileDialog::AcceptMode acceptMode,
                          QFileDialog::FileMode fileMode)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(acceptMode);
    dialog.setFileMode(fileMode);
    SetUpFileDialog(dialog, options);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

TMsgResult TQtPrompts::MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgIcon icon,
                                  TMsgButtons buttons)
{
    const QMessageBox::StandardButtons qtButtons =
        buttons == TMsgButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
    QMessageBox box(ToQtIcon(icon), caption, ToDisplayLines(text), qtButtons, parent);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? TMsgResult::Ok : TMsgResult::Cancel;
}

QString TQtPrompts::GetOpenFileName(QWidget* parent, const TFileDialogOptions& options)
{
    return RunFileDialog(parent, options, QFileDialog::AcceptOpen, QFileDialog::ExistingFile).value(0);
}

QStringList TQtPrompts::GetOpenFileNames(QWidget* parent, const TFileDialogOptions& options)
{
    return RunFileDialog(parent, options, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
}

QString TQtPrompts::GetSaveFileName(QWidget* parent, const TFileDialogOptions& options)
{
    return RunFileDialog(parent, options, QFileDialog::AcceptSave, QFileDialog::AnyFile).value(0);
}

QString TQtPrompts::GetExistingDirectory(QWidget* parent, const QString& title, const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(parent, title, startFolder);
}

int TQtPrompts::ExecModal(QDialog* dialog)
{
    return dialog->exec();
}

void TQtPrompts::ProcessEvents()
{
    QCoreApplication::processEvents();
}

bool TQtPrompts::OpenUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}
