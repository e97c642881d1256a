// remove -o naming what standard output is: the document goes into the pipe, and the names stay as they were.
#include "CliTestSupport.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#ifndef _WIN32
TEST(CliOutput, NamesOfStandardOutputWriteIntoItsPipe)
{
    TTempDir dir;
    WriteBytes(dir / "in.xml", "<r><i k='a'/><i k='a'/></r>");
    // /dev/stdout last, once the others passed: a write that replaced the name would replace the machine's
    // /dev/stdout when run as root, where the /proc forms only fail.
    for (const std::string out : {"/proc/self/fd/1", "/dev/fd/1", "/dev/stdout"}) {
        if (HasFailure())
            return;
        SCOPED_TRACE(out);
        struct stat before
        {
        };
        ASSERT_EQ(::lstat(out.c_str(), &before), 0);
        // popen: standard output is a pipe, as in "vandrel-cli remove ... -o /dev/stdout | next-tool".
        const std::string command = "cd '" + Utf8(dir.Path()) + "' && '" VANDREL_CLI_PATH "' remove -n /r/i -k @k -o " +
                                    out + " in.xml 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string received;
        char buffer[4096];
        for (size_t count; (count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            received.append(buffer, count);
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(received, "<r><i k='a'/></r>");
        struct stat after
        {
        };
        ASSERT_EQ(::lstat(out.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT); // /dev/stdout is still a link
        EXPECT_EQ(ListFolder(Utf8(dir.Path())), std::vector<std::string>{"in.xml"});
    }
}
#endif
