/*
 * The module's one datagram socket. The server broadcasts every 800-byte
 * datagram to the sync port; a client is bound to that port and receives them.
 * UDP/IPv4 broadcast by default, IPX where the settings ask for it and Winsock
 * offers it. Send and receive always work on the datagram buffer. Its state is
 * `transport` (sync/transport_state.h): a server's destination, a
 * client's last sender and its server filter.
 */
#ifndef SKYWEAVE_SYNC_TRANSPORT_H
#define SKYWEAVE_SYNC_TRANSPORT_H

struct worker;

/* Opens the socket for the role in the settings record, closing the transport
   first if it is open. A failing step makes its network error report
   (config/reports.h, which clears the ready flag), closes the transport, and
   the sequence goes on with the next step. */
void open_transport(void);

/* Closes the socket and cleans Winsock up; harmless to repeat. */
void close_transport(void);

/* Server: sends the whole datagram buffer to the destination; bytes sent or
   -1. Does nothing (returns -1) while the transport is closed. */
int transport_send(void);

/* Receives at most 800 bytes into the datagram buffer; the length, or -1 for an
   error or nothing waiting (a client's datagram from anyone but its server
   counts as nothing). In blocking mode it waits for a datagram, but the wait
   is cut short, with RECEIVE_CUT_SHORT, by a hold or end request of the
   calling worker (seen before every datagram it takes) and once it has
   drained FOREIGN_DRAIN_MAX datagrams of others: nothing was received, and
   the caller goes on to its safe point and receives again. */
enum { RECEIVE_CUT_SHORT = -4, FOREIGN_DRAIN_MAX = 64 };
int transport_receive(struct worker *self);

/* Whether the last receive found the socket empty (and not a datagram of
   someone else's, nor an error): the datagram it takes next came after it. */
bool transport_found_nothing(void);

/* The last network error the sync thread met: a receive that failed other
   than for nothing waiting or a datagram too long, a send that failed, or
   one that another of its sockets noted; 0 while there was none since the
   transport opened. */
int transport_last_error(void);
void transport_note_error(int code);

/* Client: makes the sender of the datagram last taken the one server whose
   datagrams are taken from now on, unless ServerAddress named one or one was
   taken already (sender_rules.h). Datagrams from anyone else count as
   nothing received and leave the datagram buffer as it was. */
void transport_accept_sender(void);

#endif
