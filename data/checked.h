// Invariant checks of the data layer's containers (packed columns, the
// snapshot's rows): active in the checked build (QUENLOW_CHECKED, set with
// the sanitizers), where a broken invariant ends the program at once with
// the place named; compiled out of the program as shipped, whose hot paths
// they would slow.
#pragma once

#ifdef QUENLOW_CHECKED
#include <cstdio>
#include <cstdlib>
#define QU_CHECK(cond)                                                                          \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)
#else
#define QU_CHECK(cond) ((void)0)
#endif
