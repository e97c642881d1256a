// The application's top-level error handler. Qt lets no exception cross a signal-slot call, so every handler
// body runs inside Guarded(): an error the command did not expect ends the command and is shown captioned
// "Vandrel"; a silent abort shows nothing.
#pragma once

#include <QString>

#include <exception>
#include <functional>

class IPrompts;
class QWidget;

// Ends an operation without any message (Cancel while adding files).
class TSilentAbort : public std::exception
{
public:
    const char* what() const noexcept override { return "silent abort"; }
};

// The shown text: the message, with a full stop appended when its last character's code is greater than 46.
QString TopLevelErrorText(const QString& message);

// Runs body; reports any escaping error through prompts (error icon, OK, caption "Vandrel").
void Guarded(IPrompts& prompts, QWidget* parent, const std::function<void()>& body);
