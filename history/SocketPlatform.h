#pragma once

// The socket step of the history's server calls that differs between platforms, kept in one place.

// Shuts both directions of a connected socket, so that a call blocked on it returns at once with an
// error. The descriptor stays open: the client library that owns it closes it.
void shutdownSocket(int socket);
