#pragma once

#include <string>

#include <corvane/Connection.h>
#include <corvane/TlsClient.h>

namespace corvane::detail {

// Why settings cannot make a connection protected as how says, in a sentence
// for Ending::text; "" when they can. Reads the CA file the settings name.
std::string settingsProblem(const Connection::Settings& settings, Connection::Tls how);

// The TLS layer's options for settings: the certificate's name, the trust,
// and for direct TLS the ALPN protocol of XEP-0368.
TlsClient::Options tlsOptionsFor(const Connection::Settings& settings, bool direct);

}  // namespace corvane::detail
