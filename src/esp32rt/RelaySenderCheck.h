// RelaySenderCheck: a datagram endpoint over a cloud-relay port that takes
// datagrams only from the node it talks to. The relay delivers whatever any
// node sends to the port; a controller's replies come from its own name.
#pragma once

class voUdp;

/// An endpoint over inner (owned) passing on only datagrams whose sender is
/// the node name (letter case aside); the others are logged and dropped.
/// Sending, the route query and the payload size are inner's.
voUdp *CreateRelaySenderCheck(voUdp *inner, const char *nodeName);
