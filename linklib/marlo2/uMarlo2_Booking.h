#pragma once

// Booking into the Marlo 2.0 ERP: the lookups, the voucher and plan numbering and the rows one
// approved expense resolution becomes (two journal lines in the link journal and in the journal
// table of the year, the open item of the payables account, the payment plan). Also the supply
// amount / VAT split of card approvals. Every statement runs on the data module's Firebird
// queries inside the caller's transaction; every value is a bound parameter.

#include "Working_Module.h"
#include "uAmount.h"
#include "uLink_Module.h"

#include <string>

namespace corvane {

struct TSupplyVat {
    TAmount Supply;
    TAmount Vat;
};

// Supply amount and VAT of a card approval: a deductible amount above 0 is split into
// amount / 1.1 rounded to a whole number (halves to the even neighbour) and the rest; a
// non-deductible one is all supply; 0 and below give 0 and 0. Exact fixed-point arithmetic.
TSupplyVat SplitSupplyAndVat(TAmount Amount, bool Deductible);

class TMarlo2_Booking {
public:
    // WoplCd is the workplace code the rows are booked under (BIZ_NO, SL_UNIT_KEY).
    TMarlo2_Booking(TWizardDataModule& DM, std::string WoplCd);

    // ACC_CD of SL_ACC_CD with that code and base year, or "".
    std::string LookupAccCd(const std::string& AccCd, const std::string& BaseYear);
    // BANK_CD of ISS_BANK whose BANK_CD_REAL is the service's code, only when exactly one matches.
    std::string LookupBankCd(const std::string& BankCd);
    // REDEEM_YN and SIDE_GB of the account for the base year ("" when it has none). False only
    // when the query failed (traced).
    bool LookupRedeemFlags(const std::string& AccCd, const std::string& BaseYear, std::string& RedeemYn,
                           std::string& SideGb);
    // The next voucher number of the day: the date followed by a four-digit day counter taken from
    // the journal table of the date's year, at least AtLeast. Raises when that table does not exist.
    std::string NextSltrCd(const std::string& ExpDate, int AtLeast = 1);
    // The next payment plan number: largest PLAN_CD + 1, 1 for an empty table, at least AtLeast.
    long long NextPlanCd(long long AtLeast = 1);

    // Books one resolution object; raises with the text to trace when anything fails. What it
    // wrote before failing stays in the transaction: the caller withdraws it. The numbers are read
    // as they are taken, so ERP users' numbers committed meanwhile count; when one of them is taken
    // all the same (a unique key refuses the row), the resolution is booked again with the next
    // numbers.
    void Book(const TJson& Resolution);

private:
    struct Line;
    struct Numbers {
        long long PlanCd = 1;
        int SltrCounter = 1;
    };
    // One attempt with numbers of at least AtLeast; Used gets the numbers it took.
    void BookWith(const TJson& R, const Numbers& AtLeast, Numbers& Used);
    void BindJournalLine(TDbQuery& q, const Line& L);
    void InsertLinkJournal(const Line& L);
    void InsertYearJournal(const Line& L, const std::string& JournalYear);
    void InsertOpenItem(const Line& L, const std::string& JournalYear);
    void InsertPaymentPlan(const Line& Credit, const TJson& R, const std::string& AccCd);

    TWizardDataModule& DM;
    std::string WoplCd;
};

} // namespace corvane
