/*
 * Reports the paid resolution lines selected by PaidLinesSql to the service as one
 * "resollist_cash_pay_c001" request, then flags those lines through the writer.
 */
#include "uPaymentReport.h"

#include "WizardVar.h"
#include "uLink_Module.h"

namespace corvane {

void RunPaymentReport(const TPaymentReport& report, TDbQuery& reader, TDbQuery& writer,
                      const TLinkCredentials& cred) {
    TraceLog(report.TraceName + " 시작");
    reader.Close();
    reader.SetSQL(report.PaidLinesSql);
    reader.Open();
    // Nothing pending returns here, before the " 종료" trace.
    if (reader.IsEmpty())
        return;
    TraceAndRethrow([&] {
        TJson payments = TJson::array();
        std::vector<std::vector<std::string>> lines;
        lines.reserve(reader.RecordCount());
        for (reader.First(); !reader.Eof(); reader.Next()) {
            const std::string appr = reader.FieldByName("APPR_SEQ_NO");
            const std::string line = reader.FieldByName("RESOLLIST_SEQ_NO");
            // PLAN_DATE is ASCII (a date text), so its first 8 characters are its first 8 bytes.
            payments.push_back({{"APPR_SEQ_NO", appr},
                                {"RESOLLIST_SEQ_NO", line},
                                {"EMP_NO", reader.FieldByName("EMP_NO")},
                                {"PAY_DATE", reader.FieldByName("PLAN_DATE").substr(0, 8)}});
            lines.push_back({appr, line});
        }
        TJson request = NewCorvaneRequest(cred.CertKey, "resollist_cash_pay_c001", cred.SiteKey);
        request["REQ_DATA"][0]["PAY_REC"] = std::move(payments);
        // A refused request raises before UpdateByKeys, so no line is flagged and all stay pending
        // for the next run.
        PostCorvaneChecked(cred.Service, request, report.ErrorPrefix);
        // The flag is written FlagBatch key pairs per statement.
        UpdateByKeys(writer, report.Flag, lines, report.FlagBatch);
    });
    TraceLog(report.TraceName + " 종료");
}

} // namespace corvane
