#pragma once

// The whole public interface of the library.
#include <corvane/Agent.h>
#include <corvane/AgentList.h>
#include <corvane/ComponentSession.h>
#include <corvane/DiscoDB.h>
#include <corvane/Ending.h>
#include <corvane/ErrorCondition.h>
#include <corvane/Filter.h>
#include <corvane/FilterList.h>
#include <corvane/JID.h>
#include <corvane/Message.h>
#include <corvane/Packet.h>
#include <corvane/PathQueryTable.h>
#include <corvane/Presence.h>
#include <corvane/PresenceDB.h>
#include <corvane/RequestTracker.h>
#include <corvane/Roster.h>
#include <corvane/Session.h>
#include <corvane/StanzaError.h>
#include <corvane/TlsClient.h>
#include <corvane/TraceMask.h>
#include <corvane/Version.h>
#include <corvane/XCP.h>
#include <corvane/vCard.h>
#include <orlix/orlix.h>
#include <vastel/vastel.h>
