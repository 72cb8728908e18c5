#pragma once

#include "uConnectionEndpoint.h"
#include "uDbConnection.h"
#include "uQuery.h"

#include <string>

namespace corvane {

// The database container of every program: the ERP connection (ADOConnectionC1), the second
// SQL Server connection (ADOConnectionD1, the Fenwold link's ERP) and the Firebird connection
// (FIBDatabase), each with its query objects. Callers connect each to an endpoint
// (uConnectionEndpoint.h), then use the components directly:
//
//   TWizardDataModule dm;
//   if (!dm.ConnectErpDatabase(EndpointOf(site))) return false;   // traced why
//   dm.ADOConnectionC1.StartTransaction();
//   dm.ADOQueryC1.SetSQL("SELECT ...");  dm.ADOQueryC1.Open();
//   auto msg = dm.ADOConnectionC1.CallProcedure("proc_ProcessActLink", {"1", sltrKey});
//   dm.ADOConnectionC1.Commit();
//
// Firebird: FIBDataSet reads, FIBQuery writes, FIBTransaction brackets them.
// The programs create one shared instance; each link module of the library owns its own.
// Not thread-safe.
class TWizardDataModule {
public:
    TWizardDataModule();
    // DisconnectErpDatabase, DisconnectUserDatabase, then the second connection closes too.
    ~TWizardDataModule();
    TWizardDataModule(const TWizardDataModule&) = delete;
    TWizardDataModule& operator=(const TWizardDataModule&) = delete;

    TDbConnection ADOConnectionC1; // the ERP connection (Fenwold: its link server)
    TDbQuery ADOQueryC1;           // reads
    TDbQuery ADOQueryC2;           // executes
    TDbConnection ADOConnectionD1; // the second connection (Fenwold: the ERP)
    TDbQuery ADOQueryD1;
    TDbQuery ADOQueryD2;
    TDbConnection FIBDatabase; // the Firebird ERP ("user database")
    TDbTransaction FIBTransaction;
    TDbQuery FIBQuery;   // statements
    TDbQuery FIBDataSet; // selects

    // Connects FIBDatabase to a Firebird endpoint (OpenSession: the Firebird login of the settings,
    // "ini/FirebirdLogin.ini", default SYSDBA). Traces "ConnectUserDatabase", "이미 연결되어 있음"
    // when it was open (then reconnects), "  연결 시작..." and "연결 완료:-1".
    // Any failure: false, nothing traced.
    bool ConnectUserDatabase(const TConnectionEndpoint& Endpoint);
    void DisconnectUserDatabase();
    // Connects ADOConnectionC1 to a SQL Server endpoint (closing it first when open). Failure:
    // traces "적용대상자료 DB연결중 " + the driver's message and returns false.
    bool ConnectErpDatabase(const TConnectionEndpoint& Endpoint);
    void DisconnectErpDatabase();
    // The same for ADOConnectionD1.
    bool ConnectSecondDatabase(const TConnectionEndpoint& Endpoint);
    void DisconnectSecondDatabase();
    // Why the last of the three connects above failed (the driver's message, unmasked); empty
    // after a connect that succeeded.
    const std::string& LastConnectError() const { return lastConnectError_; }

    // corvane::NewGuidKey (uCH_DataUtils.h): "F" + the first n-1 upper-case hex digits of a GUID.
    std::string NewGuidKey(int n) const;

    // S cut to Len characters, or padded with PadStr in front (PadLeft) or behind until it has Len
    // characters. Characters are counted in UTF-8 code points. An empty PadStr leaves S as it is.
    static std::string PadText(const std::string& S, int Len, bool PadLeft, const std::string& PadStr);
    // S (bytes in the ANSI code page, CP949) cut to at most Len bytes without splitting a
    // two-byte character: a lead byte whose trail byte would be cut off is dropped. The result
    // never exceeds 255 bytes (the classic short-string limit), cut by the same rule.
    static std::string CutAnsiBytes(int Len, const std::string& S);
    // Convenience for UTF-8 text: converts to CP949, CutAnsiBytes, and back to UTF-8.
    static std::string CutTextToAnsiBytes(int Len, const std::string& utf8);

private:
    std::string lastConnectError_;
};

} // namespace corvane
