// A module whose one export forwards to an API set (probe_forwarder.def); it has no code of its
// own that matters.
int probe_forwarder_unused;
