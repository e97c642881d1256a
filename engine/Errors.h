// The program's error types. A leaf header: anything that only throws includes this and nothing heavier.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// The program's one general error: a failure carrying a message text.
// Messages composed by the engine break lines with a single CR (code 13).
class TGeneralError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Raised by a create-never-replace write when the target name is already taken.
class TFileExistsError : public TGeneralError
{
public:
    using TGeneralError::TGeneralError;
};

// A review's choices for a file that changed since it was reviewed: its candidate XPath selects another number of
// nodes now, so the places picked may be other nodes.
class TReviewOutdated : public TGeneralError
{
public:
    TReviewOutdated(int onDisk, int reviewed);
};

// A candidate or key XPath that failed. what() is the text the desktop shows; the parts let a terminal say it its
// own way.
class TSelectionError : public TGeneralError
{
public:
    TSelectionError(const std::string& message, bool key, std::string expression, std::string reason, int position)
        : TGeneralError(message), Key(key), Expression(std::move(expression)), Reason(std::move(reason)),
          Position(position)
    {
    }
    bool Key;                     // the key XPath failed, not the candidate XPath
    std::string Expression;       // as given
    std::string Reason;           // libxml2's message
    int Position;                 // byte offset in Expression where libxml2 stopped; -1 when it did not say
    bool UndefinedPrefix = false; // the expression uses a prefix that nothing binds
};

// Thrown when the work must stop: where a progress hook answers so, and from a front end's own checks (Ctrl+C on
// the command line). Deliberately no std::exception: no handler of failures takes a stop for a failed file or save,
// so it reaches the front end that asked for it.
struct TStopped
{
};
