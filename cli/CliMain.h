// vandrel-cli: the duplicate engine on the command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// Exit statuses of every command.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;    // a file did not load, an XPath failed or a write failed
inline constexpr int ExitUsage = 2;      // the command line itself was wrong
inline constexpr int ExitDuplicates = 3; // remove --check: the file has duplicates

// Runs one command line (arguments without the program name). Standard input is read only for the file "-".
// Never throws: unexpected errors are printed to err and give ExitFailure. out gets badbit in its exceptions(): a
// failed write (TOutputFailed from TOutputBuffer) ends the run with "vandrel-cli: write error: reason" and
// ExitFailure, quietly when the reader closed the pipe.
int RunCli(std::vector<std::string> args, std::istream& in, std::ostream& out, std::ostream& err);
int RunCli(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err);
