// An opt-in probe for measuring the window from outside: with the variable
// QUENLOW_IDLE_PROBE naming a file or a named pipe that is already open for
// reading, the GUI thread writes lines to it, each the monotonic clock
// (CLOCK_MONOTONIC) in nanoseconds, in decimal, and what happened then:
//   "<ns>"               the event loop is about to wait for more events
//                        (QAbstractEventDispatcher::aboutToBlock);
//   "<ns> timer <what>"  a timer event goes to <what>: the receiver's class
//                        and object name, " in " its parent's.
// The last wait before a pause is the moment the window became idle; the
// timers tell a periodic timer's work (a caret's blink) from that of an
// input. Off by default; nothing is ever waited for (a full pipe drops
// lines).
#pragma once

namespace qu {

// Starts the probe when the variable names a path that opens; needs the
// application object. Once per process.
void installIdleProbe();

}  // namespace qu
