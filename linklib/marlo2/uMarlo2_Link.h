#pragma once

// TMarlo2_Link: the link module of the Marlo 2.0 ERP line, whose workplace databases run on
// Firebird, on the staging-link frame. For every "FIRE BIRD" site it pushes the pending master data, takes
// over the card resolutions completed in the service, books the approved expense resolutions straight into
// the ERP journal and reports the paid ones. Texts in the Firebird ERP are CP949 bytes; the data module
// converts. The master data pushes are the frame's (uMasterPushes, by the rules of kMarlo2Line); the step
// bodies live in uMarlo2_CardLink.cpp (card resolutions),
// uMarlo2_Expense.cpp with uMarlo2_Booking.cpp (expense resolutions) and uMarlo2_PayList.cpp (the paid-lines
// query of the payment report).

#include "uStagingLink.h"

#include <string>

namespace corvane {

class TMarlo2_Link : public TStagingLink {
public:
    explicit TMarlo2_Link(TComponent* Owner);
    ~TMarlo2_Link() override;

    // Writes one card resolution into ISS_APPR_HIS, sets its SUCCESS and traces it; never raises.
    void UpdateCardResolution(TJson& Resolution) override;
    // Books every resolution of List["RESOL_REC"] and sets its SUCCESS. A resolution that fails is
    // withdrawn whole (savepoint); raises only when that withdrawal itself fails.
    void InsertExpenseResolutions(TJson& List) override;

    const std::string& ReshapedFromDate() const { return FromDate; }
    const std::string& ReshapedToDate() const { return ToDate; }

protected:
    // Traces the API address and reshapes the period to YYYYMMDD.
    void BeginRun(const std::string& From, const std::string& To) override;
    std::string PaidLinesSql() const override;
    std::string PayListTraceName() const override;

private:
    void WriteCardResolution(TJson& Resolution);
};

// "YYYY-MM-DD" -> "YYYYMMDD": characters 1-4, 6-7 and 9-10 joined (missing characters give
// nothing, so an empty text stays empty).
std::string ReshapeDate8(const std::string& Date);

// Registers TMarlo2_Link in the library's class registry.
void RegisterMarlo2LinkClasses(TComponentRegistry& Registry);

} // namespace corvane
