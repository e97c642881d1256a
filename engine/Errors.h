// The program's error types. A leaf header: anything that only throws includes this and nothing heavier.
#pragma once

#include <stdexcept>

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
