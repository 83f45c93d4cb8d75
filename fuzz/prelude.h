#pragma once

// The server's side of a digest login on stream s1 and the answer to the
// roster request that follows it (ids j0 to j2), for a client session that
// connected with autoLogin.
inline constexpr char loginPrelude[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='example.com'>"
    "<iq type='result' id='j0'><query xmlns='jabber:iq:auth'><username>user</username><password/><digest/>"
    "<resource/></query></iq>"
    "<iq type='result' id='j1'/>"
    "<iq type='result' id='j2'><query xmlns='jabber:iq:roster'>"
    "<item jid='alice@example.com' name='Alice' subscription='both'><group>Friends</group></item>"
    "<item jid='bob@example.com' subscription='to' ask='subscribe'/></query></iq>";
