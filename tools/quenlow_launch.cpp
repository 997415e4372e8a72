// quenlow-launch: starts quenlow in its data folder (the first argument,
// else $QUENLOW_DATA, else ~/Quenlow), offering on the first start to
// create an empty database there with quenlow-db. The desktop entry runs it.
// Whenever it ends without starting the program, a box says why.
#include "app/launcher.h"

int main(int argc, char** argv)
{
    return qu::runLauncher(argc, argv);
}
