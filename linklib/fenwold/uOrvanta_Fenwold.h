#pragma once

// TOrvanta_Fenwold: the link module of a Fenwold installation. Each run connects the Fenwold link
// server (ADOConnectionC1) and the dealer's ERP (ADOConnectionD1) from "ini/Fenwoldinfo.ini" and
// runs twelve steps in a fixed order, row by row: ten take the rows the link server offers this
// dealer (IF_STS 'ES'/'EG') into the ERP and mark them 'EE'; two write the ERP's stock purchases
// and returns to the link server ('SS') and mark them FENWOLD_SEND_YN 'Y'; a purchase or return the
// firm has already answered or taken keeps the firm's row. Each row is held and read again where it
// is marked before it is written, so a mark confirms what was written. Every value goes into the
// statements as a bound parameter: the link server belongs to another company.

#include "uAmount.h"
#include "uFenwold_Sources.h"
#include "uLink_Module.h"
#include "uRowLink.h"

#include <functional>
#include <string>

namespace corvane {

class TOrvanta_Fenwold : public TLinkModule {
public:
    explicit TOrvanta_Fenwold(TComponent* Owner);
    ~TOrvanta_Fenwold() override;

    bool BaseInfoLink(const std::string& From, const std::string& To) override;
    // The run: settings, both connections, the twelve steps. False when the agency code is
    // missing or a database cannot be connected (one run-log line each; no step runs).
    bool BaseInfoLinkForOVT();

    // TXNCONNCD of section "대리점코드"; empty when missing.
    static std::string ReadAgencyCode();
    // The SQL Server endpoint of a section ("연동서버", "Marlo 서버"); without an address when
    // the section does not exist, so that its connect fails.
    static TConnectionEndpoint BuildFenwoldConnection(const std::string& Section);

    // Marks one link-server row taken (IF_STS 'EE'); raises when it is not pending any more.
    void MarkLinkServerSent(const std::string& Table, const TRowKey& Key);
    // Marks one ERP row sent (FENWOLD_SEND_YN 'Y'); raises when no row matches.
    void MarkErpSent(const std::string& Table, const TRowKey& Key);

    // The steps in their order. Each sets SuccessCount and FailCount; an error of its source
    // query propagates.
    void LinkTXNCONNCD();
    void Link_BUSIPLCD();
    void Link_BUSI_GOODCD();
    void Link_GOOD_SALPRC();
    void Link_GOOD_CUTCD();
    void Link_VENDOR();
    void Link_SKU_STK();
    void Link_SKU_STK_RTN();
    void Link_CLOSE();
    void Link_FMS200();
    void Link_FAH602();
    void Link_CHASU_CLOSE();

    std::string AgencyCode;
    int SuccessCount = 0;
    int FailCount = 0;
    // Runs before each row of every step, with the step's name and the row's number from 1, after
    // the step has read its rows (a test changes data there as the firm or an ERP user would).
    std::function<void(const std::string& StepName, int RowNo)> RowHook;

private:
    // Where a step's rows come from and which row of which table its mark confirms.
    struct TSource {
        const fenwold::TSourceQuery& Query; // the source query (uFenwold_Sources.h)
        TDbParams Params;
        std::string Table;                       // the table of the mark
        std::vector<TRowRetake::TKeyColumn> Key; // its key
    };
    using TBody = std::function<void(TDbQuery& Row, TRowOutcome& Outcome)>;
    // A step whose rows come from the link server and are written into the ERP. Each row is taken
    // again under a hold on the link server, Body writes it, and MarkLinkServerSent marks it
    // unless Body kept it pending.
    void RunInbound(const std::string& StepName, const TSource& Source, const TBody& Body);
    // A step whose rows come from the ERP and are written to the link server; marked with
    // MarkErpSent.
    void RunOutbound(const std::string& StepName, const TSource& Source, const TBody& Body);
    void RunRows(const std::string& StepName, const TSource& Source, bool Inbound, const TBody& Body);
    // Inserts or updates a customer row of a delivery place or a supplier.
    void UpsertCustomer(TDbQuery& Row, TRowOutcome& Outcome, bool Supplier);
};

// A key column of a source whose column, expression and field share one name.
TRowRetake::TKeyColumn FenwoldKey(const std::string& Column);

// RoundAmount(Digits, Mode, Value): |Value| scaled by 10^Digits, then mode 0 drops the fraction,
// mode 1 rounds at one half, mode 2 rounds up unless the dropped part is below one tenth, any
// other mode leaves it; scaled back, with the sign of Value. Digits 0 to 4.
TAmount RoundAmount(int Digits, int Mode, TAmount Value);

struct TOrderAmounts {
    TAmount Supply;
    TAmount Vat;
};
// The supply amount and VAT of an order line. "N" (VAT on top): Supply = RoundAmount(ModeA,
// Qty x Cost), Vat = RoundAmount(ModeB, Supply x VatRate). "Y" (VAT included): Total =
// RoundAmount(ModeA, Qty x Cost); with a VAT rate of 0 the total is the supply; otherwise Supply =
// RoundAmount(ModeB, Total / 1.1) and Vat = RoundAmount(ModeB, Supply x VatRate). Any other
// VatInclusion raises ELinkStepError.
TOrderAmounts ComputeOrderAmounts(const std::string& VatInclusion, int ModeA, int ModeB, TAmount Cost,
                                  TAmount Qty, TAmount VatRate);

// The statements of the steps, every value bound.
namespace fenwold {
// "SELECT COUNT(*) FROM " + FromWhere: whether any row matches.
bool RowExists(TDbQuery& Q, const std::string& FromWhere, const TDbParams& Params);
// Returns the number of rows the statement changed.
long long Execute(TDbQuery& Q, const std::string& Sql, const TDbParams& Params);
// An insert of one row whose identity the step needs; read in the insert's own run.
long long InsertReturningIdentity(TDbQuery& Q, const std::string& Sql, const TDbParams& Params);
// An update that must change a row; matching nothing fails the row (ExecChangingRows).
void ExecuteChanging(TDbQuery& Q, const std::string& Sql, const TDbParams& Params, const std::string& What);
} // namespace fenwold

// Steps 1 to 6 and 7 to 12 with their run-log labels, in run order.
struct TFenwoldStep {
    const char* Label;
    void (TOrvanta_Fenwold::*Run)();
};
extern const TFenwoldStep kFenwoldSteps[12];

} // namespace corvane
