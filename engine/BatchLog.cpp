#include "BatchLog.h"

#include "EchoText.h"

namespace BatchLog {
std::string Scanning(const std::string& sourcePath)
{
    return ">> scanning file: " + EchoName(sourcePath);
}
std::string OpenFailed(const std::string& lastError)
{
    return "  open file failed: " + lastError;
}
std::string ErrorOccur(const std::string& message)
{
    return "  error occur: " + message;
}
std::string SaveFailed(const std::string& message)
{
    return "  save file failed: " + message;
}
std::string Removed(int count)
{
    return "  " + std::to_string(count) + " duplicate node(s) removed";
}
std::string FromEarlier(int count)
{
    return "  " + std::to_string(count) + " of them already in an earlier file";
}
std::string SavedAs(const std::string& outputPath)
{
    return "  save file as " + EchoName(outputPath);
}
std::string SavedInstead(const std::string& loggedPath, const std::string& outputPath)
{
    return "  name taken meanwhile: " + EchoName(loggedPath) + ", saved as " + EchoName(outputPath);
}
std::vector<std::string> Done()
{
    return {"", " DONE! ", "", ""};
}
std::string Totals(int saved, int failed, int removed)
{
    return ">> total: " + std::to_string(saved) + " file(s) saved, " + std::to_string(failed) + " file(s) failed, " +
           std::to_string(removed) + " duplicate node(s) removed";
}
std::vector<std::string> Stopped()
{
    return {"", " STOPPED! ", "", ""};
}
std::string HeaderXPath(const std::string& nodeXPath)
{
    return "NodeXPath: " + EchoText(nodeXPath).Text;
}
std::string HeaderKeyXPath(const std::string& nodeKeyXPath)
{
    return "NodeKeyXPath: " + EchoText(nodeKeyXPath).Text;
}
} // namespace BatchLog
