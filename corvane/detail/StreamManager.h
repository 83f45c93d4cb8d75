#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <corvane/StreamManagement.h>
#include <orlix/Element.h>

// The client's side of XEP-0198 over one stream after another, without I/O:
// it is told what the session sends and handles and what the server's
// stream-management elements say, and answers with the texts to send, the
// stanzas to resend and the stanzas to hand back to the application.

namespace corvane::detail {

// Why stream management ends a stream; each fault drops the state.
enum class StreamFault {
    None,
    CountTooHigh,    // an h acknowledging more stanzas than were sent
    CountWentBack,   // an h below the one acknowledged before
    MalformedCount,  // an h that is not a count from 0 to 2^32-1
    NotEnabled,      // <r/> or <a/> while stream management is not on
    OutOfTurn,       // <enabled/>, <resumed/> or <failed/> answering nothing that was sent
    WrongStream,     // <resumed/> for another stream than the one asked for
    QueueFull        // one more stanza would cross the limits of the unacknowledged queue
};

// What a step of the server's, or the session's, led to (StreamManager).
enum class StreamEvent {
    None,
    Enabled,        // stream management is on (state().resumable says whether for resumption)
    EnableRefused,  // <failed/> to <enable/>: the stream goes on without it
    Resumed,        // the old stream goes on; send holds what it has to resend
    ResumeRefused,  // <failed/> to <resume/>: handedBack holds what may not have arrived
    Faulted         // fault says why; send holds the stream error, the stream must end
};

struct StreamReaction {
    StreamEvent event = StreamEvent::None;
    // Texts to send now, in this order.
    std::vector<std::string> send;
    // Stanzas that may not have reached the server, oldest first; the
    // manager keeps none of them any more.
    std::vector<std::string> handedBack;
    StreamFault fault = StreamFault::None;
    // For a fault or a refusal: what happened, in a sentence.
    std::string reason;
    // sending() only: whether the stanza goes out now. False while a
    // resumption is under way (it is queued and resent with the others
    // once resumed) and on QueueFull (it is handed back).
    bool transmit = true;
    // Enabled only: the server named a location that is not allowed,
    // and it was not kept.
    bool locationRefused = false;
};

class StreamManager {
public:
    typedef StreamManagement::Settings Settings;
    typedef StreamManagement::State State;
    typedef StreamManagement::Time Time;

    // Where the current stream stands.
    enum class Phase {
        Off,       // not negotiated on this stream (a resumable state may be kept for the next)
        Enabling,  // <enable/> sent; stanzas sent from here on are counted
        Active,    // <enabled/> or <resumed/> received
        Resuming,  // <resume/> sent, the answer awaited
        Closing    // our closing tag is going out; acknowledgements are still read
    };

    typedef StreamFault Fault;
    typedef StreamEvent Event;
    typedef StreamReaction Reaction;

    explicit StreamManager(Settings settings = Settings());

    // Takes effect for what happens next; the limits for the next stanza.
    void configure(const Settings& settings);
    const Settings& settings() const { return chosen; }
    Phase phase() const { return current; }
    // Whether the stream's stanzas are counted: stream management was asked
    // for on it and has not ended.
    bool counts() const { return current == Phase::Enabling || current == Phase::Active || current == Phase::Resuming; }
    // Whether a stanza sent now waits for the resumption of a lost stream:
    // no stream counts yet, and one is kept for the next connection.
    bool holds() const { return current == Phase::Off && kept.canResume(); }
    // The resumption state as it stands: for a lost stream, what the next
    // connection resumes; the application may save it.
    const State& state() const { return kept; }

    // Takes a state for the next stream (one restored from a saved text,
    // say) instead of the one held, whose stanzas are handed back. A location
    // that is not allowed is dropped. The phase becomes Off.
    Reaction adopt(State state);

    // The <enable/> to send once the resource is bound to jid
    // (Reaction::send), and the stanzas of an earlier stream that were still
    // held (handedBack). Counting starts here: the phase becomes Enabling.
    Reaction enable(const std::string& jid);
    // The <resume/> that asks for the held stream; only when
    // state().canResume(). The phase becomes Resuming.
    std::string resume();

    // Whether the element is one of the protocol's (in its namespace).
    static bool concerns(const orlix::Element& element);
    // Whether a top-level element of this name is a stanza that the counters count.
    static bool isStanza(const std::string& name);

    // An element of the protocol's from the server.
    Reaction receive(const orlix::Element& element);
    // A stanza from the server has been handled.
    void handled();
    // A stanza is about to go out: it is queued until acknowledged (see
    // Reaction::transmit); send may hold an acknowledgement request to
    // follow it. While holds(), it only joins the queue, to go out when the
    // stream is resumed (or to be handed back when that fails); a stanza
    // that does not fit then is handed back at once.
    Reaction sending(std::string text);
    // The application's clock: asks for an acknowledgement when stanzas wait
    // for one and nothing has been sent for settings().ackAfterIdle, counted
    // from the first tick that saw the last stanza go.
    Reaction tick(Time now);
    // The session closes its stream: the acknowledgement request to send
    // before the closing tag ("" when nothing waits), so that the server's
    // answer still comes before its own closing tag. The phase becomes
    // Closing.
    std::string closing();
    // The stream is over. lost: the connection broke without the stream
    // being closed or refused, and a resumable state is kept for the next
    // connection. Otherwise, or when there is nothing to resume, the state
    // is dropped and its stanzas are handed back. The phase becomes Off.
    Reaction ended(bool lost);
    // Drops the state, handing its stanzas back: the next stream cannot
    // resume (the server offers no stream management, say).
    Reaction forget();

private:
    Reaction onEnabled(const orlix::Element& enabled);
    Reaction onResumed(const orlix::Element& resumed);
    Reaction onFailed(const orlix::Element& failed);
    Reaction onAck(const orlix::Element& ack);
    Reaction answerRequest();
    // Reads h and drops what it acknowledges; a fault when it cannot be
    // right. resent, for <resumed/>: copies of what is left, to send again.
    Reaction acknowledge(const std::string* h);
    Reaction fail(Fault fault, std::string reason, std::string streamError);
    // Drops the state and hands its stanzas back.
    std::vector<std::string> handBack();
    void dropFront(std::size_t count);
    bool allowed(const std::string& location) const;
    std::size_t stanzaLimit() const;

    Settings chosen;
    Phase current = Phase::Off;
    State kept;
    // The bytes of the texts in kept.unacknowledged.
    std::size_t queuedBytes = 0;
    // Stanzas sent since the last acknowledgement request.
    std::size_t sinceRequest = 0;
    // Whether a stanza went out since the last tick, and when a tick first saw that.
    bool sentSinceTick = false;
    Time lastSentAt = 0;
};

}  // namespace corvane::detail
