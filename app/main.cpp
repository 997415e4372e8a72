/*
 * Hands control to runProgram and returns its result as exit code.
 */
#include "app/startup.h"

int main(int argc, char** argv)
{
    return qu::runProgram(argc, argv);
}
