// What an adapter throws when its host cannot allocate (GNU Octave raises its
// own error then; hosts/octave turns that into this), so that the gateway
// can report it under the module's identifier. MATLAB's own errors are
// never caught: they pass through the module to MATLAB as they are.
#ifndef LOADKVF_GATEWAY_HOST_FAILURE_H
#define LOADKVF_GATEWAY_HOST_FAILURE_H

struct HostOutOfMemory {};

#endif  // LOADKVF_GATEWAY_HOST_FAILURE_H
