// An opt-in probe for measuring the window from outside: with the variable
// QUENLOW_IDLE_PROBE naming a file or a named pipe that is already open for
// reading, the GUI thread writes one line to it each time its event loop is
// about to wait for more events (QAbstractEventDispatcher::aboutToBlock):
// the monotonic clock (CLOCK_MONOTONIC) in nanoseconds, in decimal. The
// last line before a pause is the moment the window became idle. Off by
// default; nothing is ever waited for (a full pipe drops lines).
#pragma once

namespace qu {

// Starts the probe when the variable names a path that opens; needs the
// application object. Once per process.
void installIdleProbe();

}  // namespace qu
