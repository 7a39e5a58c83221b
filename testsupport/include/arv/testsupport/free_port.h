// A TCP port that is free now, for tests that must write a port into a configuration before the
// program that binds it starts. Ports are taken from below the kernel's ephemeral range, so the
// many outgoing connections of tests running in parallel cannot take the port in the meantime.
#pragma once

namespace arv::test {

// Free on all addresses at the time of the call; 0 when none was found.
unsigned FreeTcpPort();

}  // namespace arv::test
