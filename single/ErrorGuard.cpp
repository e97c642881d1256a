/*
 * Runs a handler body and turns whatever escapes it into one error box, except a silent abort.
 */
#include "ErrorGuard.h"

#include "Prompts.h"

#include <QString>

namespace {
const QString ApplicationTitle = QStringLiteral("Vandrel");
}

QString TopLevelErrorText(const QString& message)
{
    // back() needs a non-empty string; "failed" gains a stop, "failed!" (code 33) stays.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void Guarded(IPrompts& prompts, QWidget* parent, const std::function<void()>& body)
{
    QString message;
    try {
        body();
        return;
    } catch (const TSilentAbort&) {
        // Caught before std::exception, its base, which would otherwise show it.
        return;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    // Shown outside the handler, so a prompt that throws cannot meet an active exception.
    prompts.MessageBox(parent, TopLevelErrorText(message), ApplicationTitle, TMsgIcon::Error, TMsgButtons::Ok);
}
