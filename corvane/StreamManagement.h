#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <vastel/Api.h>

namespace corvane {

/// XEP-0198 stream management (namespace "urn:xmpp:sm:3"): the server
/// acknowledges the stanzas it has handled, the client keeps every stanza it
/// sent until then, and a stream lost with the connection can be resumed on
/// a new one without losing or repeating a stanza either way.
///
/// This header holds what the application decides (Settings) and what it
/// may keep between connections and processes (State). The library starts
/// no timer and does no file I/O: the application's clock drives the idle
/// acknowledgement requests, and the application stores the saved state.
struct CORVANE_API StreamManagement {
    /// "urn:xmpp:sm:3".
    static const char* const xmlns;
    /// What became of stream management on a stream, for the application
    /// (Session::sigStreamManagement).
    enum class Outcome : int {
        /// On for this stream, which logged in afresh; State::resumable says
        /// whether the server keeps it for resumption.
        Enabled = 0,
        /// A lost stream goes on: online again after authentication alone,
        /// without binding, roster fetch or initial presence; what the server
        /// had not acknowledged has been sent again.
        Resumed = 1,
        /// The lost stream could not be resumed (the server refused, no
        /// longer offers it, or the application turned it off): the session
        /// logs in afresh, and the stanzas that may not have arrived have
        /// been handed back (Session::sigUnacknowledged).
        ResumeFailed = 2,
        /// The server refused to enable it; the stream goes on without it.
        Refused = 3
    };
    /// A point on the application's own clock, in units of its choice, as
    /// for the deadlines of requests (milliseconds of a steady clock, say).
    typedef std::int64_t Time;

    /// The application's choices; the defaults suit an interactive client.
    struct Settings {
        /// Off: stream management is never enabled, not even when offered.
        bool enabled = true;
        /// Ask the server to keep the stream for resumption after a lost
        /// connection. Off: acknowledgements only; a lost stream hands its
        /// unacknowledged stanzas back at once.
        bool resumption = true;
        /// Ask for an acknowledgement (`<r/>`) once this many stanzas have
        /// been sent since the last request; 0: never for a count.
        unsigned ackAfterStanzas = 5;
        /// Ask for an acknowledgement when stanzas wait for one and nothing
        /// has been sent for this long, in the units of the clock the
        /// application passes in (5 seconds in milliseconds); 0: never for
        /// idleness.
        Time ackAfterIdle = 5000;
        ///@{
        /// The most stanzas, and the most bytes of their texts (8 MiB), kept
        /// unacknowledged. Sending one more ends the stream (the server does
        /// not acknowledge what it gets) and hands every kept stanza back.
        std::size_t maxUnackedStanzas = 5000;
        std::size_t maxUnackedBytes = std::size_t{8} << 20;
        ///@}
        /// Where the server may ask the client to reconnect for resumption
        /// (the `location` of `<enabled/>`): each entry is a host, matching
        /// that host on any port, or host:port, compared without regard to
        /// case. A location matching none is not kept (State::location stays
        /// ""), so a resumption goes to the server first connected to. Empty
        /// by default: no server picks where the client connects.
        std::vector<std::string> allowedLocations;
    };

    /// What a client needs to resume a stream: the server's stream id and
    /// location, both counters and every stanza the server has not
    /// acknowledged, oldest first. A plain value: the application may copy
    /// it, save() it to a text and restore() it in another process.
    struct CORVANE_API State {
        /// The server's id for the stream; "" when there is none.
        std::string id;
        /// The full JID the stream is bound to; "" when none. A resumption
        /// goes on with it, so it is also the address of a restored state.
        std::string jid;
        /// Where the server asked to be reconnected to (an allowed one
        /// only); "" for the same server.
        std::string location;
        /// Whether the server agreed to keep the stream for resumption.
        bool resumable = false;
        /// How long the server keeps the stream after a lost connection, in
        /// seconds, as it said; 0 when it did not say.
        std::uint32_t maxSeconds = 0;
        /// Stanzas received from the server and handled, modulo 2^32 (the
        /// `h` this client acknowledges).
        std::uint32_t handled = 0;
        /// The server's last acknowledged count of the client's stanzas,
        /// modulo 2^32.
        std::uint32_t acknowledged = 0;
        /// The texts of the stanzas sent and not yet acknowledged, oldest first.
        std::deque<std::string> unacknowledged;

        /// The count of stanzas sent, modulo 2^32: acknowledged plus the
        /// unacknowledged ones.
        std::uint32_t sent() const;
        /// Whether a new connection may ask to resume this stream.
        bool canResume() const { return resumable && !id.empty(); }
        /// A text that restore() reads back into an equal state: a version
        /// line, one line per field and the stanzas with their lengths.
        std::string save() const;
        /// Reads a text that save() wrote. On success the state is the saved
        /// one and the result true; any other text leaves the state empty (as
        /// a default one) and gives false.
        bool restore(const std::string& saved);
    };
};

}  // namespace corvane
