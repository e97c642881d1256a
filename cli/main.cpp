#include "CliMain.h"

#include <iostream>

int main(int argc, char** argv)
{
    return RunCli(argc, argv, std::cin, std::cout, std::cerr);
}
