# Fuzz target of the cloud client: the event-stream parser.
tavrik_fuzz_instrument(tavrik_net)
tavrik_fuzz_target(net_event_stream tavrik_net)
