# Fuzz targets of the cloud client: the event-stream parser, and the push stream's messages
# as the push channel posts them and the push handler reads them.
tavrik_fuzz_instrument(tavrik_net)
tavrik_fuzz_target(net_event_stream tavrik_net)
tavrik_fuzz_target(net_push_message tavrik_online)
