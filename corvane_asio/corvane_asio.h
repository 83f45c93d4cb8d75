#pragma once

// The whole interface of the Boost.Asio transport library.
#include <corvane_asio/Backoff.h>
#include <corvane_asio/Client.h>
#include <corvane_asio/Connector.h>
#include <corvane_asio/Resolver.h>
