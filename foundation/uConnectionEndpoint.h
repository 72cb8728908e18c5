#pragma once

// Where an ERP database lives and how to log in, as one value, and the one way every program opens
// a session on it. Built from the settings records (a registered connection, a site, a server of
// the Fenwold settings); OpenSession applies the installation's time-outs and, for Firebird, its
// login, so a session opened by the configuration program, by --check or by a link run behaves the
// same:
//
//   TDbConnection erp("ADOConnectionC1");
//   OpenSession(erp, EndpointOf(site));
//
// The settings files keep the values as the administrator typed them; nothing here changes them.

#include "uLinkKinds.h"
#include "uSettingsCatalog.h"
#include "uTbl_DB_Info.h"
#include "uTbl_Site_Info.h"

#include <string>

namespace corvane {

class TDbConnection;

enum class TEndpointKind {
    SqlServer, // through FreeTDS, or the embedded engine when Address is "sqlite"
    Firebird,
};

struct TConnectionEndpoint {
    TEndpointKind Kind = TEndpointKind::SqlServer;
    std::string Address;  // host name or IP ("sqlite": the embedded engine)
    std::string Port;     // empty: the server's default port
    std::string Database; // SQL Server: the database; Firebird: a file or an alias
    // SQL Server only. A Firebird session logs in with the installation's Firebird login
    // ("ini/FirebirdLogin.ini"), whatever a site record holds.
    std::string Login;
    std::string Secret;

    bool IsFirebird() const { return Kind == TEndpointKind::Firebird; }
    // The embedded engine that stands in for a SQL Server.
    bool IsEmbedded() const;
};

// DB_KIND "FIRE BIRD" is a Firebird database, every other kind a SQL Server, as the link runs have
// always read it.
TConnectionEndpoint EndpointOf(const std::string& DbKind, const std::string& Ip, const std::string& Port,
                               const std::string& DbName, const std::string& Id, const std::string& Pass);
TConnectionEndpoint EndpointOf(const TTbl_DB_INFO& Connection);
TConnectionEndpoint EndpointOf(const TTbl_Site_INFO& Site);
// A server of "ini/Fenwoldinfo.ini" (the link server or the ERP): always a SQL Server.
TConnectionEndpoint EndpointOf(const FenwoldServerSettings& Server);

// How the endpoint is traced ("DB연결정보 : " + Describe): the SQL Server connection description
// (BuildErpConnectionString) or the Firebird database name "host/port:path". The trace masks the
// password.
std::string Describe(const TConnectionEndpoint& Endpoint);

// Opens Connection on Endpoint (closing it first when open). A SQL Server session (and the
// embedded engine) gets STATEMENT_TIMEOUT of "ini/SqlServer.ini"; a Firebird session logs in with
// USER and PASS of "ini/FirebirdLogin.ini" and waits LOCK_TIMEOUT for a row another user holds.
// Throws EDbError (or the settings reader's error) with the driver's message.
void OpenSession(TDbConnection& Connection, const TConnectionEndpoint& Endpoint);

} // namespace corvane
