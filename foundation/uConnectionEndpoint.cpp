#include "uConnectionEndpoint.h"

#include "uConnectionString.h"
#include "uDbConnection.h"

namespace corvane {

bool TConnectionEndpoint::IsEmbedded() const {
    if (IsFirebird())
        return false;
    TErpConnectionInfo info;
    info.Server = Address;
    return info.IsEmbedded();
}

TConnectionEndpoint EndpointOf(const std::string& DbKind, const std::string& Ip, const std::string& Port,
                               const std::string& DbName, const std::string& Id, const std::string& Pass) {
    TConnectionEndpoint e;
    e.Address = Ip;
    e.Port = Port;
    e.Database = DbName;
    if (DbKind == kFirebirdDbKind) {
        e.Kind = TEndpointKind::Firebird;
        return e;
    }
    e.Login = Id;
    e.Secret = Pass;
    return e;
}

TConnectionEndpoint EndpointOf(const TTbl_DB_INFO& Connection) {
    return EndpointOf(Connection.DB_KIND, Connection.IP, Connection.PORT, Connection.DB_NM, Connection.ID,
                      Connection.PASS);
}

TConnectionEndpoint EndpointOf(const TTbl_Site_INFO& Site) {
    return EndpointOf(Site.DB_KIND, Site.IP, Site.PORT, Site.DB_NM, Site.ID, Site.PASS);
}

TConnectionEndpoint EndpointOf(const FenwoldServerSettings& Server) {
    return EndpointOf(kMsSqlDbKind, Server.IP, Server.PORT, Server.DB_NM, Server.ID, Server.PASS);
}

std::string Describe(const TConnectionEndpoint& Endpoint) {
    if (Endpoint.IsFirebird())
        return BuildFirebirdDatabaseName(Endpoint.Address, Endpoint.Port, Endpoint.Database);
    return BuildErpConnectionString(Endpoint.Secret, Endpoint.Login, Endpoint.Database, Endpoint.Address,
                                    Endpoint.Port);
}

void OpenSession(TDbConnection& Connection, const TConnectionEndpoint& Endpoint) {
    if (Endpoint.IsFirebird()) {
        const FirebirdLoginSettings login = ReadFirebirdLogin();
        Connection.SetLockTimeout(login.LockTimeoutSeconds());
        Connection.OpenFirebird(Describe(Endpoint), login.USER, login.PASS);
        return;
    }
    // A server section missing from its settings file leaves no address: the driver would look for
    // a server named "" and report something about the network.
    if (Endpoint.Address.find_first_not_of(" \t") == std::string::npos)
        throw EDbError("connection string: no Data Source");
    Connection.SetStatementTimeout(ReadStatementTimeout());
    // The classic connection description is what the driver layer reads: the embedded engine at
    // "sqlite", a SQL Server through FreeTDS otherwise.
    Connection.OpenErp(Describe(Endpoint));
}

} // namespace corvane
