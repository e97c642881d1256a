// The application's top-level error handler. Qt lets no exception cross a signal-slot call, so every handler
// body runs inside Guarded(): an error the command did not expect ends the command and is shown captioned
// "Vandrel"; a silent abort shows nothing. Windows connect their handlers with ConnectGuarded(), the one way to
// do so; the handlers themselves stay plain methods that tests may call directly.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <concepts>
#include <exception>
#include <functional>

class IPrompts;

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

// Connects a signal to receiver's handler, run inside Guarded() with the receiver's window as the box's parent.
// The handler takes the signal's arguments, or fewer.
template <typename TSender, typename TSignal, typename TReceiver, typename... TArgs>
void ConnectGuarded(IPrompts& prompts, TSender* sender, TSignal signal, TReceiver* receiver,
                    void (TReceiver::*handler)(TArgs...))
{
    QObject::connect(sender, signal, receiver, [&prompts, receiver, handler](TArgs... args) {
        Guarded(prompts, receiver->window(), [&] { (receiver->*handler)(args...); });
    });
}

// The same for a body that is no method of the receiver; the receiver still bounds the connection's life.
template <typename TSender, typename TSignal, std::invocable TBody>
void ConnectGuarded(IPrompts& prompts, TSender* sender, TSignal signal, QWidget* receiver, TBody body)
{
    QObject::connect(sender, signal, receiver,
                     [&prompts, receiver, body] { Guarded(prompts, receiver->window(), body); });
}

// The same for a body that takes the signal's arguments.
template <typename TSender, typename... TSignalArgs, typename TBody>
requires(sizeof...(TSignalArgs) > 0 && std::invocable<TBody, TSignalArgs...>) void ConnectGuarded(
    IPrompts& prompts, TSender* sender, void (TSender::*signal)(TSignalArgs...), QWidget* receiver, TBody body)
{
    QObject::connect(sender, signal, receiver, [&prompts, receiver, body](TSignalArgs... args) {
        Guarded(prompts, receiver->window(), [&] { body(args...); });
    });
}
