// The life of a Zorrun that a client or the session bus started (-Embedding): it ends once no
// client holds it and no run is prepared or active, as a local server ends when its last client
// lets go. The next call then starts a fresh one, which reads the settings as they are now.
#pragma once

namespace zorrun {

// Watches the clients from now on; posts the quit message when the last one has let go and no
// run is prepared or active, or, when a run still is, once it has ended (unless a client came
// back meanwhile). Main thread; the message loop must run.
void end_with_the_last_client();
void stop_watching_the_clients();

}  // namespace zorrun
