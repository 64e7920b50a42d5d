#pragma once

// Connections that send what they are given at once (TCP_NODELAY).
//
// Qt's HTTP client turns Nagle's algorithm off nowhere and gives no access to
// its sockets. It writes a request body in pieces of 16 KB; with Nagle on, the
// kernel holds the last piece until the server acknowledges the one before,
// and a server delays that acknowledgement (40 ms on Linux) while it waits for
// the rest of the request. An upload of a few tens of kilobytes then took over
// 40 ms instead of one or two. So, once enabled, every TCP connection the
// process makes turns Nagle off as it connects: the C library's connect() is
// wrapped (Linux only; elsewhere this does nothing).

namespace plimo {

// Turns the wrapper on for connections made from now on. APIClient calls it;
// calling it again does nothing more.
void enableLowDelayConnections();

}  // namespace plimo
