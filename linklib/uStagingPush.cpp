/*
 * Builds and sends the record messages of master data pushes. RunPushStep writes the pending
 * query's rows straight into a Corvane form message, between the envelope head and tail that
 * EnvelopeAround cuts. It packs each row into TSentRows, posts once, logs values that did not go
 * out whole, and then has MarkRowsUnchanged mark the rows that still hold what was sent.
 * BuildRecordArray builds the same records as a JSON array from an open query, with ProcGbOf
 * deciding PROC_GB.
 */
#include "uStagingPush.h"

#include "WizardVar.h"
#include "uCodePage.h"
#include "uLink_Module.h"
#include "uSelectList.h"

#include <stdexcept>

namespace corvane {

namespace {

std::string ProcGbOf(const TDbQuery& q, TProcGbRule rule) {
    const bool deleted = q.FieldByName("DEL_YN") == "Y";
    // DEL_YN "N" with USE_YN "N" gives "D" under DeletedOrUnused but "C" under Deleted.
    if (rule == TProcGbRule::DeletedOrUnused && (deleted || q.FieldByName("USE_YN") == "N"))
        return "D";
    return deleted ? "D" : "C";
}

std::size_t IndexOf(const std::vector<std::string>& columns, const std::string& name) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (SameSqlName(columns[i], name))
            return i;
    // Column names match ignoring ASCII case; a column that is not there raises EDbError.
    throw EDbError("Field '" + name + "' not found");
}

// The envelope of a push message as CompactJson writes it, cut before and after its record array
// (the last member of REQ_DATA[0]).
std::pair<std::string, std::string> EnvelopeAround(const TLinkCredentials& cred, const TPushStep& step) {
    TJson request = NewCorvaneRequest(cred.CertKey, step.ApiKey, cred.SiteKey);
    request["REQ_DATA"][0][step.RecordKey] = TJson::array();
    std::string json = CompactJson(request);
    // The compact text must end in the empty array followed by the closings of REQ_DATA[0],
    // REQ_DATA and the request. Cutting those five characters leaves the head, "[" is added back,
    // and the records go between it and "]}]}"; any other ending raises instead.
    const std::string tail = "[]}]}";
    if (json.size() < tail.size() || json.compare(json.size() - tail.size(), tail.size(), tail) != 0)
        throw std::logic_error("unexpected request envelope: " + json);
    json.resize(json.size() - tail.size());
    return {json + "[", "]}]}"};
}

// A value the message could not carry as it is.
struct TAlteredValue {
    std::string Key;
    std::string Column;
};

} // namespace

TJson BuildRecordArray(TDbQuery& q, TProcGbRule procGb, const std::vector<TRecordField>& fields) {
    TJson records = TJson::array();
    for (q.First(); !q.Eof(); q.Next()) {
        TJson rec = TJson::object();
        if (procGb != TProcGbRule::None)
            rec["PROC_GB"] = ProcGbOf(q, procGb);
        for (const auto& f : fields) {
            if (f.Column.empty())
                rec[f.Key] = f.Constant;
            else if (f.MaxChars > 0)
                rec[f.Key] = Utf8FirstChars(q.FieldByName(f.Column), f.MaxChars);
            else
                rec[f.Key] = q.FieldByName(f.Column);
        }
        records.push_back(std::move(rec));
    }
    return records;
}

std::size_t RunPushStep(const TPushStep& step, TDbQuery& reader, TDbQuery& writer,
                        const TLinkCredentials& cred, const std::string& markTracePrefix) {
    TraceLog(step.TraceName + " 시작");
    reader.Close();
    const std::size_t sent = TraceAndRethrow([&]() -> std::size_t {
        // The SELECT list is parsed before anything is read, so a pending query that is not a
        // single SELECT raises before any message is built.
        const std::vector<TSelectItem> select = SelectListOf(step.PendingSql);
        const auto [envelopeHead, envelopeTail] = EnvelopeAround(cred, step);
        TCorvaneFormWriter message;
        message.Json(envelopeHead);
        TSentRows rows;
        std::vector<TAlteredValue> altered;
        // Per field: the column it is read from (npos: a constant); then PROC_GB's columns and the key.
        std::vector<std::size_t> fieldColumn;
        std::size_t delYn = 0, useYn = std::string::npos, key = 0;
        std::vector<std::string> memberNames;
        for (const auto& f : step.Fields)
            memberNames.push_back(CompactJson(TJson(f.Key)) + ":");

        reader.Connection().ExecuteEach(
            step.PendingSql, step.PendingParams,
            [&](const std::vector<std::string>& columns, const std::vector<std::optional<std::string>>& row) {
                if (rows.Count() == 0) {
                    // Columns are resolved on the first row only, as every row of one result has
                    // the same columns. The count check keeps select's items lined up with what is
                    // read and later compared.
                    if (columns.size() != select.size())
                        throw std::logic_error(step.TraceName +
                                               ": the pending query's columns differ from its "
                                               "SELECT list");
                    for (const auto& f : step.Fields)
                        fieldColumn.push_back(f.Column.empty() ? std::string::npos
                                                               : IndexOf(columns, f.Column));
                    if (step.ProcGb != TProcGbRule::None)
                        delYn = IndexOf(columns, "DEL_YN");
                    if (step.ProcGb == TProcGbRule::DeletedOrUnused)
                        useYn = IndexOf(columns, "USE_YN");
                    key = IndexOf(columns, step.Mark.ValueField);
                }
                message.Json(rows.Count() == 0 ? "{" : ",{");
                bool first = true;
                if (step.ProcGb != TProcGbRule::None) {
                    // Same rule as ProcGbOf, but read from the row: a null DEL_YN or USE_YN counts
                    // as "", so it is neither deleted nor unused.
                    const bool deleted = row[delYn].value_or("") == "Y";
                    const bool unused = useYn != std::string::npos && row[useYn].value_or("") == "N";
                    message.Json("\"PROC_GB\":");
                    message.String(deleted || unused ? "D" : "C");
                    first = false;
                }
                for (std::size_t i = 0; i < step.Fields.size(); ++i) {
                    const auto& f = step.Fields[i];
                    message.Json(first ? memberNames[i] : "," + memberNames[i]);
                    first = false;
                    if (fieldColumn[i] == std::string::npos) {
                        message.String(f.Constant);
                        continue;
                    }
                    const std::string& value = row[fieldColumn[i]] ? *row[fieldColumn[i]] : std::string();
                    const bool whole = f.MaxChars > 0 ? message.String(Utf8FirstChars(value, f.MaxChars))
                                                      : message.String(value);
                    // String returns false when the value could not go out as it is; the row's key
                    // value and the column are kept for the run log.
                    if (!whole)
                        altered.push_back({row[key].value_or(""), f.Column});
                }
                message.Json("}");
                // The row is packed only after its record is written, so rows.Count() is 0 exactly
                // while the first record is being written.
                rows.Add(row);
            });
        // With no pending row, nothing is posted or marked, and the closing trace is left out.
        if (rows.Count() == 0)
            return 0;
        message.Json(envelopeTail);
        PostCorvaneFormChecked(cred.Service, message.TakeParts(), message.TraceJson(), step.ErrorPrefix);
        // Altered values are logged only after the post returns, so a refused message logs none of
        // them.
        for (const auto& a : altered)
            AddRunLog(AlteredValueLine(step.Mark.Table, {{step.Mark.KeyColumn, a.Key}}, a.Column));
        MarkRowsUnchanged(writer, markTracePrefix, step.Mark, select, rows);
        return rows.Count();
    });
    if (sent != 0)
        TraceLog(step.TraceName + " 종료");
    return sent;
}

} // namespace corvane
